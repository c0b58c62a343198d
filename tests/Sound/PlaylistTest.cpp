/*
 * Checks how playlist text becomes a list of existing sound files and how a list is written back
 * as text. The fixture moves the process into one temporary folder and writes files there and into
 * a second folder that acts as the playlist's own folder. The tests can then tell a name found
 * beside the list, which comes back with the base prefixed, from one found only in the working
 * folder, which comes back bare. SetUp changes the working directory and TearDown restores it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Sound/Playlist.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

using namespace TestSupport;

namespace {

class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_here = std::filesystem::current_path().string();
        // Relative entries are looked up in the working folder, so each test runs inside m_cwd.
        ASSERT_EQ(chdir(m_cwd.Path().c_str()), 0);
        m_cwd.Write("here.ogg", "x");
        m_cwd.Write("both.mp3", "x");
        // both.mp3 exists in both folders, so the tests can show that the copy beside the list is
        // chosen.
        m_lists.Write("both.mp3", "x");
        m_absolute = m_lists.Write("music/song.ogg", "x");
    }
    void TearDown() override { ASSERT_EQ(chdir(m_here.c_str()), 0); }

    // Ends in a slash, because an entry found beside the list comes back as Base() + name.
    std::string Base() const { return m_lists.Path() + "/"; }

    TempFolder m_cwd{"playlist-cwd"};
    TempFolder m_lists{"playlist-lists"};
    std::string m_here;
    std::string m_absolute;
};

TEST_F(PlaylistTest, KeepsExistingFilesBesideTheListFirst)
{
    std::vector<std::string> entries;
    // The blank line and the comment line are neither kept nor reported missing. The "\r" stays
    // part of the second here.ogg name, so that name matches no file and only one here.ogg is
    // kept.
    std::string text = m_absolute + "\n\n# a comment\nboth.mp3\nhere.ogg\nhere.ogg\r\nmissing.ogg\n";
    std::vector<std::string> missing;
    ASSERT_TRUE(ParsePlaylistText(entries, Base(), text, &missing));
    EXPECT_EQ(entries, (std::vector<std::string>{m_absolute, Base() + "both.mp3", "here.ogg"}));
    EXPECT_EQ(missing, (std::vector<std::string>{"here.ogg\r", "missing.ogg"})) << "comments and blanks are not";
}

TEST_F(PlaylistTest, NothingExistingLeavesTheListAsItWas)
{
    std::vector<std::string> entries;
    // Fails when no line names an existing file, and a commented-out name does not count.
    EXPECT_FALSE(ParsePlaylistText(entries, "", "gone.ogg\n#here.ogg\n"));
    EXPECT_TRUE(entries.empty());
    entries.push_back("kept");
    // With nothing found the vector is not cleared; the result follows the list, false while it
    // was empty and true with "kept". A last line without a newline is still read.
    EXPECT_TRUE(ParsePlaylistText(entries, "", "gone.ogg"));
    EXPECT_EQ(entries, std::vector<std::string>{"kept"});
}

TEST_F(PlaylistTest, TextRoundTrips)
{
    std::vector<std::string> entries = {m_absolute, "here.ogg"};
    std::string text;
    // Every entry, the last one included, ends in "\n".
    JoinPlaylistLines(entries, text);
    EXPECT_EQ(text, m_absolute + "\nhere.ogg\n");
    std::vector<std::string> parsed;
    ASSERT_TRUE(ParsePlaylistText(parsed, "", text));
    EXPECT_EQ(parsed, entries);
    EXPECT_EQ(GetStringAt(parsed, 1), "here.ogg");
    // An index past the end gives an empty string.
    EXPECT_EQ(GetStringAt(parsed, 2), "");
}

TEST_F(PlaylistTest, AWrittenFileHoldsTheTextAndReadsBack)
{
    const std::vector<std::string> entries = {m_absolute, "here.ogg", "both.mp3"};
    const std::string path = m_lists.File("written.m3u");
    ASSERT_TRUE(WritePlaylistFile(entries, path));
    std::string text;
    JoinPlaylistLines(entries, text);
    EXPECT_EQ(ReadFile(path), text);
    std::vector<std::string> read;
    ASSERT_TRUE(ReadPlaylistFile(read, path));
    // Reading resolves names against the file's own folder: both.mp3 gains the base, while
    // here.ogg exists only in the working folder and stays bare.
    EXPECT_EQ(read, (std::vector<std::string>{m_absolute, "here.ogg", Base() + "both.mp3"}));
    EXPECT_FALSE(WritePlaylistFile(entries, m_lists.File("no-such-folder/list.m3u")));
}

TEST_F(PlaylistTest, AFileIsReadBesideItselfWhateverItsLineLengths)
{
    // 12 folders of 201 characters each plus "song.ogg" make 2,420 characters, so the reader must
    // not cut lines at a short fixed length.
    std::string longName;  // a line of about 2,500 characters: folders of 200 characters each
    for (int i = 0; i < 12; ++i)
        longName += std::string(200, static_cast<char>('a' + i)) + "/";
    longName += "song.ogg";
    m_lists.Write(longName, "x");
    std::string list = m_lists.Write("list.m3u", "both.mp3\nhere.ogg\n" + longName + "\nmusic/song.ogg\n");
    std::vector<std::string> entries;
    ASSERT_TRUE(ReadPlaylistFile(entries, list));
    EXPECT_EQ(entries, (std::vector<std::string>{Base() + "both.mp3", "here.ogg", Base() + longName,
                                                 Base() + "music/song.ogg"}));
    entries.clear();
    // A list file that does not exist gives false.
    EXPECT_FALSE(ReadPlaylistFile(entries, m_lists.File("none.m3u")));
}

}  // namespace
