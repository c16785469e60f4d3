/*
 * Checks that a resource text is formatted only when its conversions, reduced to a plain list,
 * equal the list its arguments were written for. The first test pins how that list is formed, with
 * "?" for a text holding a conversion that is not supported; the second pins that a differing text
 * comes back unchanged.
 */
#include "controls/CheckedFormat.h"

#include <gtest/gtest.h>

TEST(CheckedFormat, ConversionsOfATable) {
    const struct {
        const char* format;
        const char* conversions;
    } cases[] = {
        {"Sorry (%dx%d)\nplease", "%d %d"},
        {"send the file %s to", "%s"},
        {"100%% sure", ""},
        {"%-5.2f and %08X", "%f %X"},
        {"%n writes", "?"},
        {"%*d takes a width", "?"},
        {"%ld is long", "?"},
        {"ends in %", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatConversions(c.format), c.conversions) << c.format;
}

TEST(CheckedFormat, FormatsOnlyWhatMatches) {
    EXPECT_EQ(FormatResourceText("Screen (%dx%d)", "%d %d", 800, 480), "Screen (800x480)");
    EXPECT_EQ(FormatResourceText("the file %s to", "%s", "/tmp/a.owv"), "the file /tmp/a.owv to");
    // A text whose conversions differ is shown as it stands, never formatted.
    EXPECT_EQ(FormatResourceText("Screen (%s)", "%d %d", 800, 480), "Screen (%s)");
    // Here one argument faces two conversions, so formatting would read a second argument that was
    // never passed.
    EXPECT_EQ(FormatResourceText("file %s and %s", "%s", "x"), "file %s and %s");
    EXPECT_EQ(FormatResourceText("no conversion", "%s", "x"), "no conversion");
    EXPECT_EQ(FormatResourceText("%n", "%s", "x"), "%n");
}
