#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

// Builds, but does not launch, a child that runs the launch script with the runtime.
std::shared_ptr<platform::Task> AppDelegate::node(std::vector<std::string> extraArguments) {
  auto task = platform::Task::create();
  task->setExecutable(paths.nodeBinary);

  std::vector<std::string> arguments;
  arguments.reserve(extraArguments.size() + 1);
  arguments.push_back(paths.launchScript.string());
  for (auto& argument : extraArguments) arguments.push_back(std::move(argument));
  task->setArguments(std::move(arguments));

  task->setCurrentDirectory(paths.appRoot);

  platform::Environment childEnvironment = environment;
  childEnvironment["HALVEXO_DATA_DIR"] = paths.dataDir.string();
  // An inherited AGENT_MODE wins, even an empty one.
  childEnvironment.try_emplace("AGENT_MODE", "native");
  childEnvironment["HOST"] = "0.0.0.0";
  childEnvironment["NODE_ENV"] = "production";
  childEnvironment["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
  task->setEnvironment(std::move(childEnvironment));
  return task;
}

}  // namespace vessaro
