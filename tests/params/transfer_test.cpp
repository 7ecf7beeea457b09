/*
 * Checks the three transfer-target buttons. Each case starts from a fresh AppHarness and presses a
 * sequence of RAM, EEPROM and FILE buttons through simulated commit events. It then requires
 * TransferTarget to equal the expected target, with that button alone at value 1. The cases show
 * that a fresh harness starts at RAM and that pressing an unlit button moves the target to it.
 * Pressing the lit EEPROM or FILE button again drops back to RAM.
 */
#include "app/shell.h"
#include "params/params.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Indexed by target minus RAM in the loop below, so the order must follow RAM, EEPROM, FILE_TARGET
// counting up by one.
const char *const targetButtons[] = {"CBF_SelectRAM", "CBF_SelectEEPROM", "CBF_SelectFILE"};

struct PressCase {
    const char *name;
    std::vector<const char *> presses;
    uint16_t target;
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const PressCase &c, std::ostream *os)
{
    *os << c.name;
}

class TargetButtons : public ::testing::TestWithParam<PressCase> {};

TEST_P(TargetButtons, ExactlyOneIsLitAndItIsTheTarget)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    for (const char *button : GetParam().presses)
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, button, EVENT_COMMIT)) << button;
    EXPECT_EQ(GetParam().target, TransferTarget);
    // Walks every target from RAM to FILE_TARGET, so each unlit button is checked as well as the
    // lit one.
    for (uint16_t t = RAM; t <= FILE_TARGET; ++t)
        EXPECT_EQ(t == GetParam().target ? 1u : 0u, GetCtrlVal(MAINP, targetButtons[t - RAM]))
            << targetButtons[t - RAM];
}

// Each test name's suffix comes from the case's name, so the names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Presses, TargetButtons,
    ::testing::Values(PressCase{"start", {}, RAM},
                      PressCase{"eeprom", {"CBF_SelectEEPROM"}, EEPROM},
                      PressCase{"file", {"CBF_SelectFILE"}, FILE_TARGET},
                      PressCase{
                          "eeprom_then_file", {"CBF_SelectEEPROM", "CBF_SelectFILE"}, FILE_TARGET},
                      PressCase{"file_then_ram", {"CBF_SelectFILE", "CBF_SelectRAM"}, RAM},
                      PressCase{"lit_ram_again", {"CBF_SelectRAM"}, RAM},
                      PressCase{"lit_ram_twice", {"CBF_SelectRAM", "CBF_SelectRAM"}, RAM},
                      PressCase{"lit_eeprom_again", {"CBF_SelectEEPROM", "CBF_SelectEEPROM"}, RAM},
                      PressCase{"lit_file_again", {"CBF_SelectFILE", "CBF_SelectFILE"}, RAM},
                      PressCase{"file_again_then_eeprom",
                                {"CBF_SelectFILE", "CBF_SelectFILE", "CBF_SelectEEPROM"},
                                EEPROM}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
