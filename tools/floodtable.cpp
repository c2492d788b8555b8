// Runs the join flood table (lib/floodtable.h): the engine's own clients join the engine's
// server while an attacker floods it, one row per strategy that is not open by default, every
// row with --all.
//   floodtable [--all] [--seeds N] [--first-seed S] [--strategy NAME]... [--rate R] [--ups U]
//              [--players P] [--timing late|in-time] [--until-verdict | --full-attempts]
//              [--jobs N] [--verbose] [--list]
// Prints a line per row and exits 1 when any honest player of any row did not join within its
// first attempt (the client resolver's life, within which it asks again while unheard) and keep
// its place (or the harness failed), 2 on a usage error. An open strategy, one the engine does not
// withstand yet, runs only with --all, a filter or --strategy naming it, and its rows say "open"
// or "open, passed" and fail no run. Each run ends a second after every
// player's attempt ended; with --full-attempts it runs as long as the slowest attempt could. It runs in a
// network namespace of its own, so that the server's fixed ports are its alone (--jobs runs that many
// processes over the rows, each in its own); where the machine does not allow one it runs on this machine's
// loopback interface, in one process, and says so.
#include "lib/floodtable.h"

#include <fcntl.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{

using namespace GAME;

const char kInsideVariable[] = "ENGINE_FLOODTABLE_PRIVATE_NETWORK";

int Usage()
{
    std::fprintf(stderr,
                 "usage: floodtable [--all] [--seeds N] [--first-seed S] [--strategy NAME]... [--rate R]\n"
                 "                  [--ups U] [--players P] [--timing late|in-time]\n"
                 "                  [--until-verdict | --full-attempts] [--jobs N] [--verbose] [--list]\n");
    return 2;
}

// Starts the command with the environment and the extra entries, its output into the file when
// one is named; its process, or -1.
pid_t Start(std::vector<std::string> arguments, const std::vector<std::string>& extra,
            const std::filesystem::path& output = {})
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment(extra);
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
    {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
    {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? child : -1;
}

// Runs the command to its end: its exit code, or -1.
int Run(std::vector<std::string> arguments, const std::vector<std::string>& extra)
{
    const pid_t child = Start(std::move(arguments), extra);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A new network namespace has its loopback interface down.
bool BringLoopbackUp()
{
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0)
    {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(handle, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(handle, SIOCSIFFLAGS, &request) == 0;
    close(handle);
    return up;
}

struct Settings
{
    bool all = false;
    // 0 until given: one seed a row, three for the whole table.
    int seeds = 0;
    int firstSeed = 1;
    std::vector<std::string> strategies;
    int rate = -1;
    int ups = -1;
    int players = -1;
    int timing = -1;
    // A run ends a second after its players' attempts ended (1), or runs as long as the slowest
    // attempt could (0).
    int untilVerdict = 1;
    bool verbose = false;
    bool list = false;
    // Processes that share the rows, each in a network namespace of its own; a shard is one
    // of them.
    int jobs = 1;
    int shard = 0;
    int shards = 1;
};

bool ReadNumber(const char* text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1000000)
    {
        return false;
    }
    out = int(value);
    return true;
}

bool ReadSettings(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (flag == "--all")
        {
            settings.all = true;
        }
        else if (flag == "--until-verdict" || flag == "--full-attempts")
        {
            settings.untilVerdict = flag == "--until-verdict" ? 1 : 0;
        }
        else if (flag == "--verbose")
        {
            settings.verbose = true;
        }
        else if (flag == "--list")
        {
            settings.list = true;
        }
        else if (value == nullptr)
        {
            return false;
        }
        else if (flag == "--strategy" && FindFloodStrategy(value) != nullptr)
        {
            settings.strategies.push_back(value);
            ++i;
        }
        else if (flag == "--shard" && std::sscanf(value, "%d/%d", &settings.shard, &settings.shards) == 2 &&
                 settings.shards > 0 && settings.shard >= 0 && settings.shard < settings.shards)
        {
            ++i;
        }
        else if (flag == "--timing" && (std::string(value) == "late" || std::string(value) == "in-time"))
        {
            settings.timing = std::string(value) == "late" ? 0 : 1;
            ++i;
        }
        else if (int* target = flag == "--seeds"        ? &settings.seeds
                               : flag == "--first-seed" ? &settings.firstSeed
                               : flag == "--rate"       ? &settings.rate
                               : flag == "--ups"        ? &settings.ups
                               : flag == "--players"    ? &settings.players
                               : flag == "--jobs"       ? &settings.jobs
                                                        : nullptr;
                 target != nullptr && ReadNumber(value, *target))
        {
            ++i;
        }
        else
        {
            return false;
        }
    }
    if (settings.seeds == 0)
    {
        settings.seeds = settings.all ? 3 : 1;
    }
    return settings.jobs > 0;
}

std::vector<FloodRow> ChooseRows(const Settings& settings)
{
    std::vector<FloodRow> rows;
    const bool filtered =
        settings.rate >= 0 || settings.ups >= 0 || settings.players >= 0 || settings.timing >= 0;
    // CI's rows: a run that fails on what the engine does not withstand yet would hide the rows
    // that hold.
    const bool ciRows = !settings.all && !filtered && settings.strategies.empty();
    for (const FloodStrategy& strategy : FloodStrategies())
    {
        if (!settings.strategies.empty() && std::find(settings.strategies.begin(), settings.strategies.end(),
                                                      strategy.name) == settings.strategies.end())
        {
            continue;
        }
        if (ciRows && strategy.open)
        {
            continue;
        }
        for (const FloodRow& row :
             settings.all || filtered ? FullRows(strategy) : std::vector<FloodRow>{CIRow(strategy)})
        {
            if ((settings.rate < 0 || row.pairsPerSecond == settings.rate) &&
                (settings.ups < 0 || row.updatesPerSecond == settings.ups) &&
                (settings.players < 0 || row.players == settings.players) &&
                (settings.timing < 0 || int(row.timing) == settings.timing))
            {
                rows.push_back(row);
            }
        }
    }
    return rows;
}

std::string PerPlayer(const FloodRun& run)
{
    std::string text;
    for (const FloodPlayer& player : run.players)
    {
        text += text.empty() ? "" : " ";
        text += player.joined
                    ? std::to_string(player.updatesToJoin) + "u/" + std::to_string(player.requests) + "r"
                    : "out/" + std::to_string(player.requests) + "r";
        text += player.joined && !player.kept ? "(lost)" : "";
    }
    return text;
}

// One line for the row over its seeds; whether it passed, or did not count (an open strategy's).
bool PrintRow(const FloodRow& row, const std::vector<FloodRun>& runs, bool verbose)
{
    std::string inFirst;
    int slowest = -1;
    int mostRequests = 0;
    double attack = 0;
    double answered = 0;
    double meanMs = 0;
    double maxMs = 0;
    double peak = 0;
    double growth = 0;
    double linesPerSecond = 0;
    bool pass = true;
    for (const FloodRun& run : runs)
    {
        inFirst += (inFirst.empty() ? "" : " ") + std::to_string(run.InAtFirstAttempt()) + "/" +
                   std::to_string(run.players.size());
        for (const FloodPlayer& player : run.players)
        {
            slowest = std::max(slowest, player.joined ? player.updatesToJoin : -1);
            mostRequests = std::max(mostRequests, player.requests);
        }
        const double seconds = std::max(run.floodSeconds, 1e-3);
        attack += double(run.attackBytes) / 1024 / seconds / double(runs.size());
        answered += double(run.answeredBytes) / 1024 / seconds / double(runs.size());
        meanMs += run.meanUpdateMs / double(runs.size());
        maxMs = std::max(maxMs, run.maxUpdateMs);
        peak = std::max(peak, double(run.residentPeak) / (1 << 20));
        growth = std::max(growth, (double(run.heapPeak) - double(run.heapAtStart)) / (1 << 20));
        linesPerSecond +=
            double(run.logLines) * row.updatesPerSecond / std::max(run.updates, 1) / double(runs.size());
        pass = pass && run.AllInAtFirstAttempt();
    }
    std::printf(
        "%-20s %5d %3d %2d %-7s | %-23s | %4s %2d | %8.1f %8.1f | %6.2f %7.2f | %6.0f %+6.1f | %7.1f | %s\n",
        row.strategy->name, row.pairsPerSecond, row.updatesPerSecond, row.players,
        row.timing == FloodVerifyTiming::kLate ? "late" : "in-time", inFirst.c_str(),
        slowest < 0 ? "-" : std::to_string(slowest).c_str(), mostRequests, attack, answered, meanMs, maxMs,
        peak, growth, linesPerSecond,
        row.strategy->open ? (pass ? "open, passed" : "open") : (pass ? "pass" : "FAIL"));
    for (size_t i = 0; i < runs.size(); ++i)
    {
        if (!runs[i].fault.empty())
        {
            std::printf("    seed %zu: %s\n", i + 1, runs[i].fault.c_str());
        }
        else if (verbose || !runs[i].AllInAtFirstAttempt())
        {
            std::printf("    seed run %zu: %s\n", i + 1, PerPlayer(runs[i]).c_str());
        }
        if (verbose)
        {
            std::printf("    seed run %zu: %llu lines", i + 1,
                        static_cast<unsigned long long>(runs[i].logLines));
            for (const auto& [kind, count] : runs[i].commonestLines)
            {
                std::printf(", %llu \"%s\"", static_cast<unsigned long long>(count), kind.c_str());
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    return pass || row.strategy->open;
}

void PrintHeader(const Settings& settings, size_t rows)
{
    std::printf("%zu rows, %d seed(s) each from seed %d%s\n", rows, settings.seeds, settings.firstSeed,
                settings.untilVerdict == 1 ? ", each run ended a second after every player's attempt ended"
                                           : "");
    std::printf("%-20s %5s %3s %2s %-7s | %-23s | %4s %2s | %8s %8s | %6s %7s | %6s %6s | %7s |\n",
                "strategy", "pairs", "ups", "pl", "verify", "in at 1st attempt/seed", "upd", "rq", "atk KB/s",
                "ans KB/s", "upd ms", "max ms", "RSS MB", "heap+", "lines/s");
    std::fflush(stdout);
}

// Runs the rows of the shard (every row without one), each printed as it ends; in a shard each
// row's lines follow a line "@<index>", for the parent to put them in order. The rows that failed,
// open ones not counted.
int RunRows(const Settings& settings, const std::vector<FloodRow>& rows)
{
    FloodOptions options;
    options.untilVerdict = settings.untilVerdict == 1;
    int failed = 0;
    for (size_t index = 0; index < rows.size(); ++index)
    {
        if (settings.shards > 1 && int(index % size_t(settings.shards)) != settings.shard)
        {
            continue;
        }
        std::vector<FloodRun> runs;
        for (int seed = 0; seed < settings.seeds; ++seed)
        {
            runs.push_back(RunFloodRow(rows[index], uint64_t(settings.firstSeed + seed), options));
        }
        if (settings.shards > 1)
        {
            std::printf("@%zu\n", index);
        }
        failed += PrintRow(rows[index], runs, settings.verbose) ? 0 : 1;
    }
    return failed;
}

// Each job runs a shard of the rows in a network namespace of its own into a file; their lines
// are printed in the rows' order once all have ended. The rows that failed, or -1 when a job
// did not run.
int RunJobs(const Settings& settings, int argc, char** argv, size_t rows)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("floodtable_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<pid_t> children;
    for (int job = 0; job < settings.jobs; ++job)
    {
        std::vector<std::string> arguments = {"unshare", "-n", "--", self};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        arguments.insert(arguments.end(), {"--jobs", "1", "--shard",
                                           std::to_string(job) + "/" + std::to_string(settings.jobs)});
        children.push_back(
            Start(arguments, {std::string(kInsideVariable) + "=1"}, folder / (std::to_string(job) + ".out")));
    }
    bool ran = true;
    for (const pid_t child : children)
    {
        int status = 0;
        ran = ran && child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) <= 1;
    }
    std::vector<std::string> blocks(rows);
    for (int job = 0; job < settings.jobs; ++job)
    {
        std::ifstream in(folder / (std::to_string(job) + ".out"));
        std::string line;
        size_t index = rows;
        while (std::getline(in, line))
        {
            if (!line.empty() && line[0] == '@')
            {
                index = size_t(std::strtoul(line.c_str() + 1, nullptr, 10));
            }
            else if (index < rows)
            {
                blocks[index] += line + "\n";
            }
        }
    }
    std::filesystem::remove_all(folder);
    int failed = 0;
    for (const std::string& block : blocks)
    {
        std::fputs(block.c_str(), stdout);
        ran = ran && !block.empty();
        failed += block.find(" FAIL\n") != std::string::npos ? 1 : 0;
    }
    return ran ? failed : -1;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!ReadSettings(argc, argv, settings))
    {
        return Usage();
    }
    if (settings.list)
    {
        for (const FloodStrategy& strategy : FloodStrategies())
        {
            std::printf("%-20s %s\n", strategy.name, strategy.what);
            if (strategy.open)
            {
                std::printf("%-20s open: %s\n", "", strategy.why);
            }
        }
        return 0;
    }
    const std::vector<FloodRow> rows = ChooseRows(settings);
    if (rows.empty())
    {
        std::fprintf(stderr, "floodtable: no row matches\n");
        return 2;
    }
    const bool inside = std::getenv(kInsideVariable) != nullptr;
    if (inside && !BringLoopbackUp())
    {
        std::fprintf(stderr, "floodtable: could not bring the private network's loopback up\n");
        return 1;
    }
    const bool ownNetworks = !inside && Run({"unshare", "-n", "true"}, {}) == 0;
    if (!inside && !ownNetworks)
    {
        std::fprintf(stderr, "floodtable: no network namespace of its own here; running on this machine's "
                             "loopback interface, one job\n");
    }
    if (settings.shards > 1)
    {
        return RunRows(settings, rows) == 0 ? 0 : 1;
    }
    if (!inside && ownNetworks && settings.jobs <= 1)
    {
        std::vector<std::string> arguments = {"unshare", "-n", "--",
                                              std::filesystem::read_symlink("/proc/self/exe").string()};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        const int result = Run(arguments, {std::string(kInsideVariable) + "=1"});
        return result < 0 ? 1 : result;
    }
    PrintHeader(settings, rows.size());
    const auto start = std::chrono::steady_clock::now();
    const int failed =
        !inside && ownNetworks ? RunJobs(settings, argc, argv, rows.size()) : RunRows(settings, rows);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed < 0)
    {
        std::printf("a job did not run to its end\n");
        return 1;
    }
    std::printf("%zu rows, %d failed, in %.0f s\n", rows.size(), failed, seconds);
    return failed == 0 ? 0 : 1;
}
