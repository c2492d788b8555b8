/*
 * Checks date and time texts for fixed instants, and the permission bits of a real file before and
 * after it is made writable. The time tests first create a TimeZone object, so the expected texts
 * do not depend on the machine's zone. That setting belongs to the whole process, so code on other
 * threads would see it too.
 */
#include "platform/filepermission.h"
#include "platform/localtime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

using namespace GAME;

namespace
{

// Sets the process's time zone for one test and restores the previous one.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        mHadPrevious = previous != nullptr;
        if (mHadPrevious)
        {
            // The text is copied before setenv runs, because changing the variable can invalidate
            // the pointer getenv returned.
            mPrevious = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (mHadPrevious)
        {
            setenv("TZ", mPrevious.c_str(), 1);
        }
        else
        {
            // An unset TZ selects the system's default zone, which an empty value would not, so
            // the two cases are restored differently.
            unsetenv("TZ");
        }
        // The C library must read the variable again, or it could keep using the test's zone.
        tzset();
    }

private:
    bool mHadPrevious = false;
    std::string mPrevious;
};

TEST(LocalTime, DateAndTimeTextsOfOneInstant)
{
    TimeZone utc("UTC0");
    struct Case
    {
        std::time_t when;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {0, "01/01/70", "00:00:00"},
        {951782399, "02/28/00", "23:59:59"}, // the year keeps two digits past 2000
        {1798675200 + 3723, "12/31/26", "01:02:03"},
    };
    for (const Case& c : cases)
    {
        const LocalDateTimeText text = GetLocalDateTimeText(c.when);
        EXPECT_EQ(text.date, c.date) << c.when;
        EXPECT_EQ(text.time, c.time) << c.when;
    }
}

TEST(LocalTime, FollowsTheLocalZone)
{
    // POSIX zone strings count hours west of UTC as positive, hence the minus sign for a zone to
    // the east.
    TimeZone east("XST-5"); // five hours ahead of UTC
    const LocalDateTimeText text = GetLocalDateTimeText(std::time_t(0));
    EXPECT_EQ(text.date, "01/01/70");
    EXPECT_EQ(text.time, "05:00:00");

    // The current time has no fixed expected text, so only its shape is checked.
    const LocalDateTimeText now = GetLocalDateTimeText();
    EXPECT_TRUE(std::regex_match(now.date, std::regex("\\d\\d/\\d\\d/\\d\\d"))) << now.date;
    EXPECT_TRUE(std::regex_match(now.time, std::regex("\\d\\d:\\d\\d:\\d\\d"))) << now.time;
}

TEST(FilePermission, GivesTheOwnerReadAndWriteAndKeepsTheRest)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("filepermission_" + std::to_string(getpid()));
    std::ofstream(path) << "x";
    struct Case
    {
        mode_t before;
        mode_t after;
    };
    // The result is the old mode with 0600 added: 0444 becomes 0644, while 0705 already has both
    // bits and stays as it is.
    const Case cases[] = {{0444, 0644}, {0000, 0600}, {0705, 0705}, {0640, 0640}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_TRUE(MakeFileOwnerWritable(path.string()));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.before;
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(MakeFileOwnerWritable(path.string()));
}

} // namespace
