// Parameter compare: word names and texts, the marks and the SEND summary, without a window.
#include "params/compare.h"

#include <gtest/gtest.h>

namespace {

// Plain substring test, so a SEND summary can be checked piece by piece instead of as one whole
// text.
bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Editor, RAM, EEPROM and file, each differing from the others in one word of its own.
struct FourSources {
    // Tolerance is the editor's own word, so every other source differs from the editor there,
    // while Average, TtDown and Spare each differ for one source only: RAM holds Average 8 where
    // all the others hold 1.
    FourSources()
    {
        const uint16_t base[ParamWordCount] = {500, 1,    1800, 2200, 1,   0,  10, 2,
                                               3,   1000, 1000, 2000, 300, 50, 1,  7};
        for (ParamSource &s : sources) {
            s.valid = true;
            std::copy(std::begin(base), std::end(base), s.words);
        }
        sources[SOURCE_EDITOR].words[Tolerance] = 250;
        sources[SOURCE_RAM].words[Average] = 8;
        sources[SOURCE_EEPROM].words[TtDown] = 60000;
        sources[SOURCE_FILE].words[Spare] = 65535;
    }
    ParamSource sources[SourceCount];
};

// Names are upper case as the panel labels them; ParamWordText adds a bracketed label only for
// listed codes of coded words, and gives the bare number for an unknown code and for plain words
// such as Average or TtUp.
TEST(ParamCompare, NamesAndCodesAsThePanelShowsThem)
{
    EXPECT_STREQ("POWER", ParamWordName(Power));
    EXPECT_STREQ("OUTPUT MODE", ParamWordName(OutMode));
    EXPECT_STREQ("TT DOWN", ParamWordName(TtDown));
    EXPECT_STREQ("TEMP COMP", ParamWordName(TempComp));
    EXPECT_STREQ("SPARE", ParamWordName(Spare));
    EXPECT_EQ("1 (DYN)", ParamWordText(PowerMode, 1));
    EXPECT_EQ("1 (INVERSE)", ParamWordText(OutMode, 1));
    EXPECT_EQ("2 (WIN)", ParamWordText(ThresholdMode, 2));
    EXPECT_EQ("1 (ON TOL)", ParamWordText(ThresholdTracing, 1));
    EXPECT_EQ("3 (EXT)", ParamWordText(ThresholdTracing, 3));
    EXPECT_EQ("7", ParamWordText(ThresholdMode, 7)); // a code the panel does not know
    EXPECT_EQ("1", ParamWordText(Average, 1));
    EXPECT_EQ("60000", ParamWordText(TtUp, 60000));
}

TEST(ParamCompare, EachSourcesOwnWordIsMarkedAgainstTheEditor)
{
    const FourSources f;
    // WordDiffers asks whether any sources disagree on a word, so exactly the four owned words are
    // marked; DiffersFromEditor compares one source with the editor, and the editor against itself
    // is expected unmarked for every word.
    for (int w = 0; w < ParamWordCount; ++w) {
        const bool own = w == Tolerance || w == Average || w == TtDown || w == Spare;
        EXPECT_EQ(own, WordDiffers(f.sources, w)) << ParamWordName(w);
        for (int s = SOURCE_RAM; s < SourceCount; ++s) {
            const bool expected = w == Tolerance || (s == SOURCE_RAM && w == Average) ||
                                  (s == SOURCE_EEPROM && w == TtDown) ||
                                  (s == SOURCE_FILE && w == Spare);
            EXPECT_EQ(expected, DiffersFromEditor(f.sources, s, w))
                << ParamWordName(w) << " source " << s;
        }
        EXPECT_FALSE(DiffersFromEditor(f.sources, SOURCE_EDITOR, w));
    }
}

TEST(ParamCompare, AnUnreadSourceIsNeitherMarkedNorCompared)
{
    FourSources f;
    // An unread source drops out of both checks: with RAM unread, no read source still holds
    // Average 8, so that word is no longer marked at all.
    f.sources[SOURCE_RAM].valid = false;
    EXPECT_FALSE(DiffersFromEditor(f.sources, SOURCE_RAM, Average));
    EXPECT_FALSE(WordDiffers(f.sources, Average));
    // With the editor unread nothing is compared against it, while WordDiffers still sees the read
    // RAM, EEPROM and file disagree on TtDown.
    f.sources[SOURCE_EDITOR].valid = false;
    EXPECT_FALSE(DiffersFromEditor(f.sources, SOURCE_EEPROM, TtDown));
    EXPECT_TRUE(WordDiffers(f.sources, TtDown)); // EEPROM against the file still differs
}

// One SEND target, which of RAM, EEPROM and file count as read, and the pieces its summary must
// contain; name also becomes the test's name.
struct SummaryCase {
    const char *name;
    uint16_t target;
    bool ramRead, eepromRead, fileRead;
    std::vector<std::string> parts;
};

class SendSummaries : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SendSummaries, SayWhatTheTargetWillChange)
{
    const SummaryCase &c = GetParam();
    FourSources f;
    f.sources[SOURCE_RAM].valid = c.ramRead;
    f.sources[SOURCE_EEPROM].valid = c.eepromRead;
    f.sources[SOURCE_FILE].valid = c.fileRead;
    // Each change reads from the target's old value to the editor's, words in word order, as
    // AVERAGE before TOLERANCE; the file name is quoted only in the file target's text.
    const std::string text = SendSummary(f.sources, c.target, "Line3.ini");
    for (const std::string &part : c.parts)
        EXPECT_TRUE(contains(text, part)) << "missing \"" << part << "\" in: " << text;
}

// SEND to EEPROM also reports the RAM's changes; the FILE target says all 16 words are written
// and, when the file was read, names the words it overwrites, whereas FileUnread checks only the
// first sentence.
INSTANTIATE_TEST_SUITE_P(
    Targets, SendSummaries,
    ::testing::Values(
        SummaryCase{"Ram",
                    RAM,
                    true,
                    true,
                    true,
                    {"SEND to RAM: the RAM changes 2 words: AVERAGE 8 → 1, TOLERANCE 300 → 250."}},
        SummaryCase{"RamUnread", RAM, false, true, true, {"read the sensor"}},
        SummaryCase{"Eeprom",
                    EEPROM,
                    true,
                    true,
                    false,
                    {"The RAM changes 2 words", "The EEPROM changes 2 words: TT DOWN 60000 → 1000, "
                                                "TOLERANCE 300 → 250."}},
        SummaryCase{"EepromUnread", EEPROM, true, false, false, {"The EEPROM was not read."}},
        SummaryCase{"File",
                    FILE_TARGET,
                    false,
                    false,
                    true,
                    {"writes all 16 words", "Over Line3.ini it changes 2 words: TOLERANCE 300 → "
                                            "250, SPARE 65535 → 7."}},
        SummaryCase{"FileUnread", FILE_TARGET, false, false, false, {"writes all 16 words"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParamCompare, NothingToChangeIsSaidPlainly)
{
    FourSources f;
    // Copying the whole editor source, validity included, leaves RAM with no word that differs.
    f.sources[SOURCE_RAM] = f.sources[SOURCE_EDITOR];
    EXPECT_EQ("SEND to RAM: the RAM already holds the editor's words.",
              SendSummary(f.sources, RAM, ""));
}

} // namespace
