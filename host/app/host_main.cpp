#include "host/app/host_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "host/app/process_control.h"
#include "host/assets/asset_table.h"
#include "host/config/configuration.h"
#include "host/config/permissions.h"
#include "host/downloads/download_names.h"
#include "host/env/path_repair.h"
#include "host/env/shell_environment.h"
#include "host/instance/activation_token.h"
#include "host/instance/single_instance.h"
#include "host/ipc/router.h"
#include "host/ipc/wire.h"
#include "host/platform/main_thread.h"
#include "host/platform/media_types.h"
#include "host/platform/opener.h"
#include "host/platform/window_shell.h"
#include "host/process/relaunch.h"
#include "host/processing/processing_service.h"
#include "host/processing/worker_process.h"
#include "host/services/deep_link.h"
#include "host/services/event_hub.h"
#include "host/services/launch_files.h"
#include "host/services/opened_files.h"
#include "worker/command_declarations.h"
#include "worker/heap_return.h"

#if defined(TARNWICK_HAS_UPDATER)
#include "host/config/build_settings.h"
#include "host/updater/updater_service.h"
#endif

namespace tarnwick::host {
namespace {

constexpr int kFatalStatus = 101;

void logLine(const std::string& line) { std::cerr << line << std::endl; }

// This copy's environment repair, stopped before any early exit so that no login shell
// outlives the program.
PathRepair* runningRepair = nullptr;

void stopPathRepair() {
  if (runningRepair) runningRepair->cancel();
}

[[noreturn]] void fatal(const std::string& message) {
  stopPathRepair();
  std::cerr << message << std::endl;
  std::exit(kFatalStatus);
}

struct Built {
  std::optional<Configuration> config;
  std::optional<AssetTable> assets;
  std::string error;
};

// The configuration is built on its own thread with an 8 MiB stack.
void* buildOnThread(void* data) {
  auto* built = static_cast<Built*>(data);
  try {
    built->config = buildConfiguration();
    const bool debug = std::getenv("TARNWICK_DEBUG") != nullptr;
    built->assets.emplace(embeddedAssets(), debug ? std::function<void(const std::string&)>(logLine)
                                                  : std::function<void(const std::string&)>());
  } catch (const std::exception& e) {
    built->error = e.what();
  }
  return nullptr;
}

Built buildConfigurationOnThread() {
  Built built;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&thread, &attr, buildOnThread, &built) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!built.error.empty()) {
    fatal("the generated configuration failed during creation: " + built.error);
  }
  return built;
}

std::vector<std::string> allowedCommands(const std::vector<std::string>& workerCommands) {
  std::vector<std::string> allowed;
  for (auto name : shellPermissions()) allowed.emplace_back(name);
  for (auto name : processingCommands()) allowed.emplace_back(name);
  for (auto name : openedFileCommands()) allowed.emplace_back(name);
  allowed.insert(allowed.end(), workerCommands.begin(), workerCommands.end());
  return allowed;
}

// The commands forwarded to the worker: its image and PDF commands and the extras.
std::vector<std::string> workerCommandsWith(const HostExtras& extras) {
  std::vector<std::string> commands = worker::declaredCommandNames();
  commands.insert(commands.end(), extras.workerCommands.begin(), extras.workerCommands.end());
  return commands;
}

bool automationRequested([[maybe_unused]] const std::vector<std::string>& args) {
#if defined(TARNWICK_AUTOMATION)
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") return true;
  }
#endif
  return false;
}

// The login shell runs beside the rest of start-up. A failure ends the program from the main
// thread as any other start-up failure does, first removing the socket of a single instance
// that had started listening by then.
std::unique_ptr<PathRepair> startPathRepair(SingleInstance* const& listening) {
  return std::make_unique<PathRepair>(
      loginShell(), std::chrono::seconds(10), [&listening](const std::string& error) {
        platform::postWhenIdle([&listening, error] {
          if (listening) listening->stop();
          fatal("failed to take PATH from the login shell: " + error);
        });
      });
}

std::string workingDirectory() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

// Listens for later copies, or hands this launch to the first copy and ends this process.
// Failing to listen is logged; the program then runs on as a first copy.
std::unique_ptr<SingleInstance> startSingleInstance(const Configuration& config,
                                                    const std::vector<std::string>& args,
                                                    SingleInstance::Handler onSecond) {
  SecondLaunch thisLaunch;
  thisLaunch.workingDirectory = workingDirectory();
  thisLaunch.args = args;
  std::unique_ptr<SingleInstance> instance;
  try {
    instance = std::make_unique<SingleInstance>(runtimeFolder() / socketFileName(config.identifier),
                                                logLine);
  } catch (const std::exception& e) {
    logLine(
        std::string("single_instance failed to listen to other processes - launching normally: ") +
        e.what());
    return nullptr;
  }
  if (instance->start(thisLaunch, std::move(onSecond)) == SingleInstance::Role::Secondary) {
    stopPathRepair();
    std::_Exit(0);
  }
  return instance;
}

#if defined(TARNWICK_HAS_UPDATER)
// "plugin:updater|check" and "download_and_install", with the build's limits.
void registerUpdater(CommandRegistry& registry, const Configuration& config,
                     const std::filesystem::path& executable, const PathRepair& pathRepair) {
  updater::UpdaterSettings settings;
  settings.endpoints = {config.updaterEndpoint};
  settings.publicKey = config.updaterPublicKey;
  settings.currentVersion = config.version;
  settings.executable = executable;
  settings.programEnvironment = [&pathRepair] { return pathRepair.environment(); };
  settings.maxDownloadBytes = std::uint64_t{TARNWICK_UPDATER_MAX_DOWNLOAD_MB} << 20;
  settings.checkTotalTimeoutMs = TARNWICK_UPDATER_CHECK_TIMEOUT_MS;
  settings.checkConnectTimeoutMs = TARNWICK_UPDATER_CONNECT_TIMEOUT_MS;
  updater::UpdaterTestOptions testOptions;
  if (*TARNWICK_UPDATER_TEST_CA) {
    // Update test builds only: the limits and a stop right after the bundle exchange.
    testOptions.extraCaFile = TARNWICK_UPDATER_TEST_CA;
    if (const char* v = std::getenv("TARNWICK_UPDATER_MAX_DOWNLOAD_BYTES"))
      settings.maxDownloadBytes = std::strtoull(v, nullptr, 10);
    if (const char* v = std::getenv("TARNWICK_UPDATER_CHECK_TIMEOUT_MS"))
      settings.checkTotalTimeoutMs = std::strtol(v, nullptr, 10);
    if (const char* v = std::getenv("TARNWICK_UPDATER_STALL_TIMEOUT_MS"))
      settings.downloadPace.idleTimeout = std::chrono::milliseconds(std::strtol(v, nullptr, 10));
    if (const char* v = std::getenv("TARNWICK_UPDATER_MIN_RATE_BYTES"))
      settings.downloadPace.minimumBytesPerSecond = std::strtoull(v, nullptr, 10);
    if (const char* v = std::getenv("TARNWICK_UPDATER_RATE_WINDOW_MS"))
      settings.downloadPace.rateWindow = std::chrono::milliseconds(std::strtol(v, nullptr, 10));
    if (std::getenv("TARNWICK_UPDATER_STOP_AFTER_EXCHANGE"))
      testOptions.afterExchange = [] {
        std::cerr << "update: stopping after the exchange" << std::endl;
        std::_Exit(9);
      };
  }
  try {
    updater::registerUpdaterCommands(registry, std::move(settings), std::move(testOptions));
  } catch (const std::exception& e) {
    fatal(std::string("the generated configuration failed during creation: ") + e.what());
  }
}
#endif

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out.empty() ? "none" : out;
}

// For the test suites: every registered command must be permitted.
void logCoverage(const CommandRouter& router) {
  const CommandRouter::Coverage c = router.coverage();
  logLine("commands: registered but not permitted: " + joined(c.registeredNotPermitted));
  logLine("commands: permitted but not registered: " + joined(c.permittedNotRegistered));
}

platform::ShellSetup shellSetup(const Built& built, CommandRouter& router, EventHub& events,
                                DownloadNames& downloadNames, bool automation,
                                const HostExtras& extras, const PathRepair& pathRepair,
                                std::string activationToken) {
  platform::ShellSetup setup;
  setup.config = &*built.config;
  setup.assets = &*built.assets;
  setup.router = &router;
  setup.events = &events;
  setup.downloads = &downloadNames;
  setup.downloadFolder = downloadFolder;
  setup.automation = automation;
  setup.logAlerts = automation || std::getenv("TARNWICK_TEST_MODE") != nullptr;
  setup.log = logLine;
  setup.programPath = [&pathRepair] { return pathRepair.path(); };
  if (extras.maxRequestBody > 0) setup.maxRequestBody = extras.maxRequestBody;
  setup.activationToken = std::move(activationToken);
  return setup;
}

}  // namespace

int runHost(int argc, char** argv, const HostExtras& extras) {
  ::signal(SIGPIPE, SIG_IGN);     // a worker that dies mid-write must not end the host
  worker::returnFreedHeapTops();  // request bodies and outputs go back when freed
  const std::vector<std::string> args(argv, argv + argc);
  // Read before GTK starts, which takes DESKTOP_STARTUP_ID out of the environment.
  const char* desktopStartupId = std::getenv("DESKTOP_STARTUP_ID");
  const std::string launchToken =
      activationToken(std::getenv("XDG_ACTIVATION_TOKEN"), desktopStartupId);
  const std::string firstWindowToken =
      activationToken(nullptr, desktopStartupId).empty() ? launchToken : "";
  // Taken now: after an update has replaced the bundle, /proc/self/exe names the old copy's
  // new (or deleted) place, but the relaunch must start what lies at the original path.
  const std::filesystem::path executable = currentExecutable();
#if defined(TARNWICK_HAS_UPDATER)
  // The privileged half of an update (started through pkexec): no window, no environment.
  if (argc >= 2 && std::strcmp(argv[1], updater::kAdminInstallFlag) == 0) {
    const Configuration config = buildConfiguration();
    return updater::runAdminInstall({args.begin() + 2, args.end()}, config.updaterPublicKey,
                                    config.version, executable);
  }
#endif
  const bool automation = automationRequested(args);

  // Environment repair, beside everything else: only the programs the host starts need it.
  SingleInstance* listening = nullptr;
  const std::unique_ptr<PathRepair> pathRepair = startPathRepair(listening);
  runningRepair = pathRepair.get();

  // The configuration and asset table, built on their own thread.
  const Built built = buildConfigurationOnThread();
  const Configuration& config = *built.config;

  // The services and what they share. They outlive the window shell, whose task pool may
  // still be running one of their calls.
  const std::vector<std::string> workerCommands = workerCommandsWith(extras);
  CommandRouter router(Permissions(allowedCommands(workerCommands), knownServices(workerCommands)));
  EventHub events;
  DownloadNames downloadNames;
  DeepLinks deepLinks(config.deepLinkScheme, events);
  ProcessControl process;
  OpenedFiles openedFiles(events, platform::mediaTypeForName,
                          extras.maxRequestBody > 0 ? extras.maxRequestBody : kMaxRequestBodyBytes);
  const auto isOwnLink = [&deepLinks](std::string_view arg) { return deepLinks.isLink(arg); };
  ProcessingService processing(
      {workerExecutable(), workerSilenceLimit(), [] { return downloadFolder(); }}, downloadNames);

  // The window shell's runtime.
  platform::WindowShell shell(shellSetup(built, router, events, downloadNames, automation, extras,
                                         *pathRepair, firstWindowToken));
  try {
    shell.init(argc, argv);
  } catch (const std::exception& e) {
    fatal(std::string("failed to build the application: ") + e.what());
  }

  // The registered services, in their order: single instance (a second copy ends here),
  // deep link, updater, opener, process. A later launch's files and links go to this copy.
  const std::unique_ptr<SingleInstance> singleInstance = startSingleInstance(
      config, withActivationToken(args, launchToken), [&](const SecondLaunch& launch) {
        std::vector<std::string> launchArgs = launch.args;
        shell.present(takeActivationToken(launchArgs).value_or(""));
        deepLinks.open(deepLinks.urlsIn(launchArgs));
        openedFiles.open(launchFiles(launchArgs, launch.workingDirectory, isOwnLink));
      });
  listening = singleInstance.get();
  deepLinks.registerCommands(router);
  deepLinks.open(deepLinks.urlsIn(args));
  // The window shell has taken its own options out of argv by now.
  openedFiles.open(
      launchFiles(std::vector<std::string>(argv, argv + argc), workingDirectory(), isOwnLink));
  openedFiles.registerCommands(router);
#if defined(TARNWICK_HAS_UPDATER)
  registerUpdater(router, config, executable, *pathRepair);
#endif
  platform::registerOpenerCommands(
      router, config, downloadNames, [] { return downloadFolder(); },
      [&pathRepair] { return pathRepair->path(); });
  process.registerCommands(router, [&shell] { shell.quit(); });

  // The built-in services: window, web view and app; events; the processing commands.
  shell.registerCommands(router);
  events.registerCommands(router);
  processing.registerCommands(router, workerCommands);

  if (std::getenv("TARNWICK_TEST_MODE")) logCoverage(router);

  // The event loop; the main window is created once it runs.
  std::string windowError;
  shell.run([&](const std::string& error) { windowError = error; });
  int exitCode = process.exitCode();
  if (!windowError.empty()) {
    std::cerr << "Failed to setup app: " << windowError << std::endl;
    exitCode = kFatalStatus;
  }

  // End of program: the socket file goes first, so a relaunched copy becomes the first copy.
  if (singleInstance) singleInstance->stop();
  processing.stopWorker();  // a call still running ends now instead of holding up the exit
  // Only a relaunch still needs the login shell's answer. Stopping it also frees the calls
  // on the task pool that wait for it, which the window shell joins as it ends.
  if (process.end() != ProcessControl::End::Restart) pathRepair->cancel();
  if (process.end() == ProcessControl::End::Restart) {
    try {
      spawnDetached(relaunchCommand(executable, {args.begin() + 1, args.end()}),
                    pathRepair->environment());
    } catch (const std::exception& e) {
      logLine(std::string("failed to restart app: ") + e.what());
    }
    return 0;
  }
  return exitCode;
}

}  // namespace tarnwick::host
