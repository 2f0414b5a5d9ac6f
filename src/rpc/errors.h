#pragma once

#include "core/error.h"

namespace rpc {

// The end of a stream: the peer has sent everything ("EOF"). Returned by
// receives after the last message and by sends on a stream that has ended.
// Recognise it with Error::Is.
const core::Error& EndOfStream();

}  // namespace rpc
