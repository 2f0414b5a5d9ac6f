#pragma once

#include <grpcpp/channel.h>

#include <memory>

#include "tunnel/transport.h"

namespace grpctunnel {

// The tunnel stub of one gRPC connection: each OpenReverseTunnel is a call of
// "/grpctunnel.v1.TunnelService/OpenReverseTunnel" on `channel`, sending
// exactly the metadata it is given. The call carries the deadline of its
// context and is cancelled when the context ends.
//
// A call the peer refuses before sending its response headers looks, from
// here, like one that answered with empty headers: the refusal comes with the
// first Recv.
std::shared_ptr<TunnelClient> NewGrpcTunnelClient(std::shared_ptr<grpc::Channel> channel);

}  // namespace grpctunnel
