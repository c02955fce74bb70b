#include "DocFixture.h"
#include "ScriptedServer.h"
#include "platform/FileFailure.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class FaultTest : public DocFixture
{
};

// A small tmpfs of its own, filled up: a real full disk.
class FullDisk
{
public:
    explicit FullDisk(const std::string& dir) : m_dir(dir)
    {
        std::filesystem::create_directories(dir);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    void fill()
    {
        const int fd = ::open((m_dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string m_dir;
    bool m_mounted = false;
};

TEST_F(FaultTest, AFullDiskKeepsTheOldFilesWhole)
{
    FullDisk disk(dir.file("disk"));
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root (and the right to mount); "
                        "the same failure is covered by the file-size-limit tests";
    const std::string listPath = dir.file("disk/list.txt");
    WriteFileBytes(listPath, "proxyhost01:80\r\n");
    writeSettings({{listPath, false}});
    startDocument();
    const std::string settingsOnDisk = dir.file("disk/Quorvantelix.ini");
    const std::string oldSettings = ReadFileBytes(dir.file("Quorvantelix.ini"));
    WriteFileBytes(settingsOnDisk, oldSettings);
    for (int i = 0; i < 99; ++i)
        lists()[0].Insert("a.rather.long.host.name.number" + std::to_string(i), 8080, 1);
    doc->MarkChanged();
    disk.fill();
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(ReadFileBytes(listPath), "proxyhost01:80\r\n");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, listPath + "の書きこみに失敗しました。");
    EXPECT_TRUE(doc->IsChanged());

    // The settings file on the full disk, with longer texts than the old one.
    settings().strServerURL = std::string(2000, 'u');
    platform::FileFailure failure;
    EXPECT_FALSE(SaveSettingsFile(settingsOnDisk, settings(), lists(), &failure));
    EXPECT_EQ(ReadFileBytes(settingsOnDisk), oldSettings);
    EXPECT_EQ(failure.path, settingsOnDisk);
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Write);
    // No half-written temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.file("disk")))
        ++files;
    EXPECT_EQ(files, 3); // the list, the settings file and the filler
}

TEST_F(FaultTest, AListFileThatChangesUnderTheProgram)
{
    WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\n");
    WriteFileBytes(dir.file("b.txt"), "proxyhost02:80\r\n");
    writeSettings({{dir.file("a.txt"), false}, {dir.file("b.txt"), false}});
    startDocument();
    doc->MarkChanged();

    // Vanished: the save writes it anew.
    std::filesystem::remove(dir.file("a.txt"));
    // Turned into a directory: it cannot be written, and nothing inside it is touched.
    std::filesystem::remove(dir.file("b.txt"));
    std::filesystem::create_directory(dir.file("b.txt"));
    WriteFileBytes(dir.file("b.txt/inside"), "keep");
    // The save says which list failed and shows nothing; the save command shows it.
    std::vector<platform::FileFailure> failures;
    EXPECT_FALSE(doc->SaveLists(&failures));
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, dir.file("b.txt"));
    EXPECT_EQ(failures[0].action, platform::FileFailure::Action::Create);
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "proxyhost01:80\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("b.txt/inside")), "keep");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, dir.file("b.txt") + "の書きこみに失敗しました。");
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_EQ(lists()[1].m_nCount, 1); // the entries are still there to be saved
}

TEST_F(FaultTest, AnotherProgramTakesThePortDuringARestart)
{
    startDocument();
    settings().nServerMode = 1;
    settings().strHostAddr = "127.0.0.1";
    settings().nPort = ScriptedServer::unusedPort();
    ASSERT_TRUE(doc->StartServer());
    boxes.boxes.clear();
    // The restart stops the server; in that moment another process takes the port.
    doc->StopServer();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(settings().nPort));
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        const char ok =
            ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 5) == 0;
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_TRUE(ok);
    SettingsPages pages = doc->CurrentSettingPages();
    pages.settings.strHostAddr = "localhost"; // a changed host restarts the server
    doc->ApplySettings(pages);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(doc->ListenSocket(), nullptr);
    EXPECT_EQ(settings().nServerMode, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "ソケットがまだ閉じられてません（TCPの仕様です）。\n1分くらい後に再起動して下さい。");
    // Recorded as off in the settings file as well.
    boxes.boxes.clear();
    SettingsRecord rereadSettings;
    ProxyLists reread;
    ASSERT_TRUE(LoadSettingsFile(dir.file("Quorvantelix.ini"), rereadSettings, reread));
    EXPECT_EQ(rereadSettings.nServerMode, 0);
}

} // namespace
