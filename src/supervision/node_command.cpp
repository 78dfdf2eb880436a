#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/task.h"
#include "supervision/show_services.h"

namespace vessaro {

// The fixed settings replace inherited ones; everything else in the environment is inherited.
std::shared_ptr<platform::Task> ShowServices::node(std::vector<std::string> extraArguments) const {
  auto task = platform::Task::create();
  task->setExecutable(paths_.nodeBinary);

  std::vector<std::string> arguments;
  arguments.reserve(extraArguments.size() + 1);
  arguments.push_back(paths_.launchScript.string());
  for (auto& argument : extraArguments) arguments.push_back(std::move(argument));
  task->setArguments(std::move(arguments));

  task->setCurrentDirectory(paths_.appRoot);

  platform::Environment childEnvironment = environment_;
  childEnvironment["HALVEXO_DATA_DIR"] = paths_.dataDir.string();
  // An inherited AGENT_MODE wins, even an empty one.
  childEnvironment.try_emplace("AGENT_MODE", "native");
  childEnvironment["HOST"] = "0.0.0.0";
  childEnvironment["NODE_ENV"] = "production";
  childEnvironment["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
  task->setEnvironment(std::move(childEnvironment));
  return task;
}

}  // namespace vessaro
