// The FTP delivery's two upload passes against curl over loopback.
//
// A staging folder holds the loader script, 2 000 small SQL files and 2 000
// pictures in its picture folder. One round times
//   ours: the SQL pass (into "Files/") and the picture pass (into
//         "Image/Images/") of the delivery, one control connection each;
//   curl: two `curl -T "{a,b,...}"` calls uploading the same files into the
//         same folders, one connection each;
// both in active (or both in passive) mode against a private pyftpdlib server.
// The rounds are interleaved (ours, curl, ours, ...) and the medians compared,
// wall and processor time.
//
// What made rounds take 20 to 200 s on both sides, and what is done here:
// - Every file is a data connection, and the side that closes first (the
//   uploader) keeps it in TIME_WAIT for 60 s: a round leaves 8 000 of them,
//   nine rounds more than the 28 000 ports of the ephemeral range. As the
//   range fills, every new connection's port search takes longer (a file
//   that took 1 ms takes 5 to 10), whatever program made the earlier
//   connections. So the benchmark runs in a network namespace of its own
//   (when it may: as root) whose loopback keeps at most 256 TIME_WAIT
//   sockets, and each round starts as the first did.
// - In passive mode, libcurl 7.88 at times waits a whole second (its default
//   poll time) between the server's EPSV answer and its connect to the data
//   port, when that answer arrived before it looked for it; on loopback the
//   server answers that fast for about one file in 200 to 500, ours and curl
//   alike (the same library). Active mode has no such wait, so it is the
//   default; in passive mode the waits of 0.9 s or more are counted on both
//   sides and the medians are also given without them.
//
// usage: ftp_delivery_bench [rounds [files [active|passive]]]   (defaults 7, 2000, active)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "kestrel/core/ftp/ftp_delivery.h"
#include "kestrel/core/ftp/loader_script.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/run_presenters.h"
#include "tests/support/private_ftp_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


// What the window would show of the delivery: its messages, and the
// progress steps.
class QuietBoxes : public kestrel::RunBoxes {
public:
    std::vector<std::string> messages;
    void Error(const std::string& text, const std::string&) override { messages.push_back(text); }
    void Info(const std::string& text, const std::string&) override { messages.push_back(text); }
    bool Ask(const std::string&, const std::string&) override { return true; }
    void Failure(const std::string& text) override { messages.push_back(text); }
    void OpenFolder(const fs::path&) override {}
    void Status(const std::string&) override {}
    void TrayHint(const std::string&) override {}
    // Progress comes before each file: the wait from one call to the next is
    // one file's upload. Waits of a second or more are counted as stalls.
    void Progress(int position, int) override {
        const auto now = Clock::now();
        if (files_ == 0) first_ = now;
        if (files_ > 0) {
            const double gap = std::chrono::duration<double>(now - last_).count();
            if (gap > longest) {
                longest = gap;
                longestAt = position;
            }
            if (gap >= 0.9) {
                ++stalls;
                stalled += gap;
            }
        }
        ++files_;
        last_ = now;
    }
    // A pass: from its start to its first file (connection, login, folder)
    // and from its last file's start to its end (that file, the session's end).
    void BeginPass() {
        passStart_ = Clock::now();
        files_ = 0;
    }
    std::string EndPass() {
        const auto end = Clock::now();
        if (files_ == 0) return "no file";
        char text[160];
        std::snprintf(text, sizeof text, "%.3f s to the first file, %.3f s from the last file's start to the end",
                      std::chrono::duration<double>(first_ - passStart_).count(),
                      std::chrono::duration<double>(end - last_).count());
        return text;
    }
    double longest = 0;
    int longestAt = 0;
    int stalls = 0;
    double stalled = 0;

private:
    Clock::time_point passStart_, first_, last_;
    int files_ = 0;
};

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

void Empty(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

// What arrived: the contents of the SQL folder's files (sorted, names aside)
// and the pictures by name.
struct Uploaded {
    std::vector<std::string> sql;
    std::vector<std::pair<std::string, std::string>> pictures;
};

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Uploaded UploadedIn(const fs::path& folder) {
    Uploaded u;
    for (const auto& e : fs::directory_iterator(folder / "Files")) u.sql.push_back(Contents(e.path()));
    for (const auto& e : fs::directory_iterator(folder / "Image" / "Images"))
        u.pictures.emplace_back(e.path().filename().string(), Contents(e.path()));
    std::sort(u.sql.begin(), u.sql.end());
    std::sort(u.pictures.begin(), u.pictures.end());
    return u;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One `curl -T "{...}"` call from inside folder, run through the shell;
// counts the files that took 0.9 s or more and their time.
bool Curl(const fs::path& folder, const std::vector<std::string>& names, const std::string& url,
          const fs::path& netrc, bool active, const fs::path& times, int& stalls, double& stalled) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ",") + n;
    const std::string command = "cd '" + folder.string() + "' && curl -sS " + (active ? "-P - " : "") +
                                "--netrc-file '" + netrc.string() + "' -w '%{time_total}\\n' -T '{" + list + "}' '" +
                                url + "' >'" + times.string() + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(times);
    for (double t = 0; in >> t;) {
        if (t >= 0.9) {
            ++stalls;
            stalled += t;
        }
    }
    return true;
}

// The processor time of this process's threads and of its waited-for
// children so far (ours runs in this process; curl in children).
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A network namespace of this process's own with its loopback up and at most
// 256 TIME_WAIT sockets kept. Empty when done, else why not.
std::string PrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0) ::close(s);
    if (!up) return "the loopback did not come up";
    std::ofstream tw("/proc/sys/net/ipv4/tcp_max_tw_buckets");
    tw << 256 << "\n";
    tw.close();
    if (!tw) return "tcp_max_tw_buckets could not be set";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int kFiles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const bool active = argc <= 3 || std::string(argv[3]) != "passive";
    if (argc > 3 && std::string(argv[3]) != "active" && std::string(argv[3]) != "passive") {
        std::fprintf(stderr, "usage: ftp_delivery_bench [rounds [files [active|passive]]]\n");
        return 2;
    }
    const std::string network = PrivateNetwork();
    if (network.empty()) {
        std::printf("network: a namespace of its own, at most 256 TIME_WAIT sockets\n");
    } else {
        std::printf("network: the machine's own (%s); TIME_WAIT sockets of earlier rounds and other programs "
                    "slow the later rounds down\n", network.c_str());
    }
    const fs::path dir = fs::temp_directory_path() / ("ftp_delivery_bench_" + std::to_string(::getpid()));
    const fs::path root = dir / "root";
    const fs::path staging = dir / "UserFiles";
    fs::create_directories(root / "UserFiles" / "Files");
    fs::create_directories(root / "UserFiles" / "Image");
    fs::create_directories(staging / "Images");

    std::vector<std::string> sqlNames = {"kestrel.php"};
    std::vector<std::string> pictureNames;
    Write(staging / "kestrel.php", "<?php echo 'Done';\n");
    const std::string statement =
        "update orvalis_products set price=\"1250.50\", items=\"3\" where uid=\"A-1\";\r\n";
    for (int i = 0; i < kFiles; ++i) {
        const std::string sql = "upload_" + std::to_string(i) + ".sql";
        Write(staging / sql, statement + statement + statement);
        sqlNames.push_back(sql);
        const std::string picture = "P" + std::to_string(i) + "s.jpg";
        Write(staging / "Images" / picture, std::string(4096, static_cast<char>('a' + i % 26)));
        pictureNames.push_back(picture);
    }

    int status = 0;
    {
        testsupport::PrivateFtpServer server(root);
        const fs::path netrc = dir / "netrc";
        Write(netrc, "machine 127.0.0.1 login " + server.user() + " password " + server.password() + "\n");
        fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);

        kestrel::PreparedRun run;
        run.stagingFolder = staging;
        run.settings.FtpAdress = server.address();
        run.settings.FtpLogin = server.user();
        run.settings.FtpPassword = server.password();
        run.settings.FtpFolder = "UserFiles/";
        run.settings.PassMode = !active;
        const std::string base = "ftp://" + server.address() + "/UserFiles/";

        std::vector<double> ours, theirs, oursCpu, theirsCpu, oursClean, theirsClean;
        QuietBoxes quiet;
        std::string passes;
        const fs::path times = dir / "curl-times";
        for (int r = 0; r < rounds; ++r) {
            Empty(root / "UserFiles" / "Files");
            Empty(root / "UserFiles" / "Image");
            fs::create_directories(root / "UserFiles" / "Image" / "Images");  // curl creates no folder
            Uploaded oursGot;
            {
                kestrel::SiteFtpDelivery ftp(std::string(32, 'a'), kestrel::NewLoaderName());
                quiet = QuietBoxes();
                kestrel::BoxPresenter reporter(quiet);
                std::vector<std::string> record;
                const double cpu = CpuSeconds(RUSAGE_SELF);
                const auto start = Clock::now();
                quiet.BeginPass();
                bool ok = ftp.UploadFiles(run, kestrel::FtpDelivery::Kind::Sql, record, reporter);
                passes = "SQL pass: " + quiet.EndPass();
                quiet.BeginPass();
                ok = ok && ftp.UploadFiles(run, kestrel::FtpDelivery::Kind::Pictures, record, reporter);
                passes += "; pictures pass: " + quiet.EndPass();
                ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                oursCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
                oursClean.push_back(ours.back() - quiet.stalled);
                oursGot = UploadedIn(root / "UserFiles");
                if (!ok || !quiet.messages.empty() || oursGot.sql.size() != sqlNames.size() ||
                    oursGot.pictures.size() != pictureNames.size()) {
                    std::cerr << "our upload failed\n";
                    status = 1;
                    break;
                }
            }
            Empty(root / "UserFiles" / "Files");
            Empty(root / "UserFiles" / "Image" / "Images");
            int stalls = 0;
            double stalled = 0;
            {
                const double cpu = CpuSeconds(RUSAGE_CHILDREN);
                const auto start = Clock::now();
                const bool ok =
                    Curl(staging, sqlNames, base + "Files/", netrc, active, times, stalls, stalled) &&
                    Curl(staging / "Images", pictureNames, base + "Image/Images/", netrc, active, times, stalls, stalled);
                theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                theirsCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
                theirsClean.push_back(theirs.back() - stalled);
                if (!ok) {
                    std::cerr << "curl upload failed\n";
                    status = 1;
                    break;
                }
            }
            // The same bytes arrived: ours names the SQL files anew, so those
            // compare as a set of contents; the pictures keep their names.
            const Uploaded curlGot = UploadedIn(root / "UserFiles");
            if (curlGot.sql != oursGot.sql || curlGot.pictures != oursGot.pictures) {
                std::cerr << "ours and curl uploaded different files\n";
                status = 1;
                break;
            }
            std::printf("round %d: ours %.3f s (longest file %.3f s, file %d; %d files of 0.9 s or more, %.1f s in all;"
                        " %s), curl %.3f s (%d files of 0.9 s or more, %.1f s in all)\n",
                        r + 1, ours.back(), quiet.longest, quiet.longestAt, quiet.stalls, quiet.stalled, passes.c_str(),
                        theirs.back(), stalls, stalled);
            std::fflush(stdout);
        }
        if (status == 0) {
            std::printf("%d SQL files + %d pictures, %d interleaved rounds, %s mode; uploaded files checked equal\n",
                        kFiles + 1, kFiles, rounds, active ? "active" : "passive");
            std::printf("wall: median ours %.3f s, curl %.3f s, ratio ours / curl %.2f (goal <= 1.20)\n", Median(ours),
                        Median(theirs), Median(ours) / Median(theirs));
            std::printf("cpu:  median ours %.3f s, curl %.3f s, ratio ours / curl %.2f\n", Median(oursCpu),
                        Median(theirsCpu), Median(oursCpu) / Median(theirsCpu));
            if (!active) {
                std::printf("wall without the waits of 0.9 s or more: median ours %.3f s, curl %.3f s, ratio %.2f\n",
                            Median(oursClean), Median(theirsClean), Median(oursClean) / Median(theirsClean));
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
