// The FTP delivery's two upload passes against curl over loopback.
//
// A staging folder holds the loader script, 2 000 small SQL files and 2 000
// pictures in its picture folder. One round times
//   ours: the SQL pass (into "Files/") and the picture pass (into
//         "Image/Images/") of the delivery, one control connection each;
//   curl: two `curl -T "{a,b,...}"` calls uploading the same files into the
//         same folders, one connection each;
// both in passive (or both in active) mode against a private pyftpdlib server. The rounds are
// interleaved (ours, curl, ours, ...) and the medians compared.
//
// usage: ftp_delivery_bench [rounds [files [active]]]   (defaults 7, 2000, passive)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kestrel/core/ftp/ftp_delivery.h"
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
    // The longest wait between two files, and before which file it came.
    void Progress(int position, int) override {
        const auto now = Clock::now();
        if (position > 1) {
            const double gap = std::chrono::duration<double>(now - last_).count();
            if (gap > longest) {
                longest = gap;
                longestAt = position;
            }
        }
        last_ = now;
    }
    double longest = 0;
    int longestAt = 0;

private:
    Clock::time_point last_;
};

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

void Empty(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

std::size_t Count(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One `curl -T "{...}"` call from inside folder, run through the shell.
bool Curl(const fs::path& folder, const std::vector<std::string>& names, const std::string& url,
          const fs::path& netrc, bool active) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ",") + n;
    const std::string command = "cd '" + folder.string() + "' && curl -sS " + (active ? "-P - " : "") + "--netrc-file '" + netrc.string() +
                                "' -T '{" + list + "}' '" + url + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int kFiles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const bool active = argc > 3 && std::string(argv[3]) == "active";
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

        std::vector<double> ours;
        std::vector<double> theirs;
        for (int r = 0; r < rounds; ++r) {
            QuietBoxes quiet;
            Empty(root / "UserFiles" / "Files");
            Empty(root / "UserFiles" / "Image");
            fs::create_directories(root / "UserFiles" / "Image" / "Images");  // curl creates no folder
            {
                kestrel::SiteFtpDelivery ftp(std::string(32, 'a'));
                kestrel::BoxPresenter reporter(quiet);
                std::vector<std::string> record;
                const auto start = Clock::now();
                const bool ok = ftp.UploadFiles(run, kestrel::FtpDelivery::Kind::Sql, record, reporter) &&
                                ftp.UploadFiles(run, kestrel::FtpDelivery::Kind::Pictures, record, reporter);
                ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                if (!ok || !quiet.messages.empty() || Count(root / "UserFiles/Files") != sqlNames.size() ||
                    Count(root / "UserFiles/Image/Images") != pictureNames.size()) {
                    std::cerr << "our upload failed\n";
                    status = 1;
                    break;
                }
            }
            Empty(root / "UserFiles" / "Files");
            Empty(root / "UserFiles" / "Image" / "Images");
            {
                const auto start = Clock::now();
                const bool ok = Curl(staging, sqlNames, base + "Files/", netrc, active) &&
                                Curl(staging / "Images", pictureNames, base + "Image/Images/", netrc, active);
                theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                if (!ok || Count(root / "UserFiles/Files") != sqlNames.size() ||
                    Count(root / "UserFiles/Image/Images") != pictureNames.size()) {
                    std::cerr << "curl upload failed\n";
                    status = 1;
                    break;
                }
            }
            std::printf("round %d: ours %.3f s (longest file %.3f s, file %d), curl %.3f s\n", r + 1, ours.back(),
                        quiet.longest, quiet.longestAt, theirs.back());
            std::fflush(stdout);
        }
        if (status == 0) {
            const double a = Median(ours);
            const double b = Median(theirs);
            std::printf("%d SQL files + %d pictures, %d interleaved rounds, %s mode\n", kFiles + 1, kFiles, rounds,
                        active ? "active" : "passive");
            std::printf("median ours %.3f s, median curl %.3f s, ratio %.2f (goal <= 1.20)\n", a, b, a / b);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
