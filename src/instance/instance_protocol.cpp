/*
 * Words the running copy for messages, adding its process id only when known.
 */
#include "instance/instance_protocol.h"

namespace vessaro::instance {

std::string runningCopyName(const InstanceAnswer& answer) {
  if (!answer.processId) return "Vessaro";
  return "Vessaro (process " + std::to_string(*answer.processId) + ")";
}

}  // namespace vessaro::instance
