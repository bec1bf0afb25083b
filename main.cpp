// The program: start-up, the frame loop and shut-down, in their fixed order.
#include <client/Client.h>
#include <framework/app/GraphicalApplication.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/Http.h>
#include <framework/platform/FaultReporter.h>
#include <framework/platform/Platform.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/Encryption.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <physfs.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Started with a standard stream closed, the first file opened would take its number, and what is
// written to standard output or error would land in the log file a second time or in the display
// connection. A closed one is given /dev/null before anything else opens a file.
void openClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open, so this is the number given.
        const int opened = open("/dev/null", O_RDWR);
        if (opened > STDERR_FILENO)
            close(opened);
    }
}

bool hasArgument(const std::vector<std::string>& args, const char* what)
{
    return std::find(args.begin(), args.end(), what) != args.end();
}

// The data.zip that the work-directory search took from the current or the program directory.
// Nothing when it took the updater's copy in the write directory, which deleteFile removes.
void removeLoadedDataArchive()
{
    const std::filesystem::path archive = g_resources.getDiskArchivePath();
    std::error_code ec;
    if (!archive.empty() && std::filesystem::is_regular_file(archive, ec))
        std::filesystem::remove(archive, ec);
}

// "--encrypt" [password]: the work directory's files into the encrypted container, nothing else runs.
int encryptWorkDirectory(const std::vector<std::string>& args)
{
    g_lua.init();
    // The password is always the third argument, wherever "--encrypt" stands.
    const std::string password = args.size() >= 3 ? args[2] : std::string();
    // A refused password was logged and nothing was touched: no success to report then.
    if (!Encryption::encryptFiles(password))
        return 1;
    std::puts("Encryption complete");
    std::fflush(stdout);
    Platform::showMessageBox("Success", "Encryption complete");
    return 0;
}

// init.lua; when the data came from a data.zip on disk and that fails, the program file's own data.
void runInitScript()
{
    if (g_lua.tryExecuteScriptFile("init.lua"))
        return;
    if (!g_resources.isLoadedFromArchive() || g_resources.isLoadedFromMemory() || !g_resources.mountEmbeddedData(true)) {
        g_logger.fatal("Unable to run script init.lua!");
        return;
    }

    g_logger.error("Unable to run script init.lua! Trying to run version from memory.");
    if (!g_lua.tryExecuteScriptFile("init.lua")) {
        // The broken archive must not be taken again at the next start: the copy in the write
        // directory and the one the search loaded.
        removeLoadedDataArchive();
        g_resources.deleteFile("data.zip");
        g_logger.fatal("Unable to run script init.lua from binary file!\nTry to run client again.");
    }
}

} // namespace

int main(int argc, char** argv)
{
    openClosedStandardStreams();
    // The first lines (a log file that does not open, say) come before the application's own signal
    // set-up: a standard output whose reader is gone must not end the process at them.
    std::signal(SIGPIPE, SIG_IGN);
    if (FaultReporter::runMessageProcess(argc, argv))
        return 0;
    std::vector<std::string> args(argv, argv + argc);

    FaultReporter::install();
    FaultReporter::setStoppingCheck([] { return g_app.isStopping(); });

    // Before the first file is read: discovering the application's name may open a container.
    if (!g_crypt.loadBlockKeySetting())
        g_logger.fatal(stdext::format("The setting %s must be a 64-bit hexadecimal number (16 digits).",
                                      CryptConstants::BlockKeySetting));

    // Without a home directory (HOME unset or not a directory, and the user unknown to the system)
    // the virtual file system does not start, and every later call into it would crash.
    if (!g_resources.init(args[0].c_str())) {
        const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
        g_logger.fatal(stdext::format("Unable to start the file system: %s",
                                      code != PHYSFS_ERR_OK ? PHYSFS_getErrorByCode(code)
                                                            : "no home directory (HOME names no directory and the user has none)"));
    }
    const std::string compactName = g_resources.discoverAppName();
    g_logger.setLogFile(compactName + ".log");

    g_app.setName("Velorix");
    g_app.setCompactName(compactName);
    g_app.setVersion("3.2");
    FaultReporter::setApplicationInfo(g_app.getName(), g_app.getVersion(), g_app.getBuildRevision(),
                                      g_app.getBuildCommit());

    if (hasArgument(args, "--encrypt"))
        return encryptWorkDirectory(args);
    if (g_resources.launchNewestBinary(g_app.getName(), g_app.getCompactName()))
        return 0;

    // Under a limit on processes and threads (a container's, or ulimit -u) a thread of the start-up
    // may not be created: that ends the start with its reason, not with a crash.
    try {
        g_app.init(args, luaapi::registerFramework);
        Client::init();
        g_http.init();
    } catch (const std::system_error& e) {
        g_logger.fatal(stdext::format("Unable to start the client: %s", e.what()));
    }

    if (hasArgument(args, "--test"))
        g_logger.setTestMode(true);

    g_resources.setupUserWriteDir(g_app.getName(), g_app.getCompactName());
    // A fault after the resource layer has closed still dumps beside the others.
    FaultReporter::setFallbackDir(g_resources.getWriteDir());
    g_resources.findWorkDir();

    runInitScript();
    if (hasArgument(args, "--test") && !g_lua.tryExecuteScriptFile("test.lua"))
        g_logger.fatal("Can't run test.lua");

    g_app.run();

    FaultReporter::markShutdown();
    g_app.deinit();
    g_http.terminate();
    Client::terminate();
    g_app.terminate();
    return 0;
}
