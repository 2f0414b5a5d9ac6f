/*
 * Holds the single shared error that closed Queue operations return.
 */
#include "core/queue.h"

namespace core {

const Error& QueueClosed() {
  static const Error e = Error::Plain("queue closed");
  return e;
}

}  // namespace core
