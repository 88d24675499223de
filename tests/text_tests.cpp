// Texts: value semantics, the joins' shortcuts and the list of temporaries.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "support/sandbox.h"

namespace {

using namespace platform;

class TextTest : public ::testing::Test {
protected:
    test_support::Sandbox sandbox_;
};

// b keeps "c" after a is reset, so set_text copies the bytes rather than sharing them.
TEST_F(TextTest, AssignmentCopiesSoALaterChangeOfTheSourceDoesNotShow) {
    Text* a = new_text();
    Text* b = new_text();
    set_text(a, text_from_literal("c", 1));
    set_text(b, a);
    set_text(a, text_from_literal("d", 1));
    EXPECT_EQ(b->bytes, "c");
    EXPECT_EQ(a->bytes, "d");
    EXPECT_EQ(temp_text_count(), 0u) << "set_text uses its temporary source up";
    free_text(a);
    free_text(b);
}

// texts_equal gives -1 for equal and 0 for unequal; an embedded NUL counts as a byte, so "\0"
// differs from the empty text.
TEST_F(TextTest, EqualityIsExactBytesAndLength) {
    struct Case {
        std::string a, b;
        int expected;
    } cases[] = {
        {"a", "a", -1},   {"a", "A", 0},  {"a", "a ", 0}, {"", "", -1},
        {"", " ", 0},     {std::string("\0", 1), "", 0},
        {std::string("a\0b", 3), std::string("a\0b", 3), -1},
    };
    for (const auto& c : cases) {
        Text* a = make_temporary_text(c.a);
        Text* b = make_temporary_text(c.b);
        EXPECT_EQ(texts_equal(a, b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST_F(TextTest, JoinReturnsAnOperandItselfWhenTheOtherIsEmpty) {
    Text* command = new_text();
    Text* letter = new_text();
    set_text(command, text_from_literal("o4", 2));
    // With one operand empty the join hands back the other operand's own pointer, not a copy.
    EXPECT_EQ(join_texts(command, letter), command);
    EXPECT_EQ(join_texts(letter, command), command);
    EXPECT_EQ(join_texts(letter, letter), letter);
    set_text(letter, text_from_literal("c", 1));
    Text* joined = join_texts(command, letter);
    EXPECT_NE(joined, command);
    EXPECT_EQ(joined->bytes, "o4c");
    // Only a real join makes a new, temporary text.
    EXPECT_TRUE(joined->temporary);
    free_text(command);
    free_text(letter);
}

TEST_F(TextTest, JoinUsesUpItsTemporaryOperands) {
    const std::size_t mark = temp_text_count();
    // Two temporaries go in and one comes out, so the count rises by one.
    Text* joined = join_texts(text_from_cstring(" 1"), text_from_cstring(" "));
    EXPECT_EQ(joined->bytes, " 1 ");
    EXPECT_EQ(temp_text_count(), mark + 1) << "only the joined text is left";
}

TEST_F(TextTest, FreeTempTextsReleasesDownToTheMarkAndPassesItsValue) {
    // Made before the mark, so it shows that freeing stops at the mark instead of emptying the
    // list.
    text_from_cstring("kept");
    const std::size_t mark = temp_text_count();
    for (int i = 0; i < 5; ++i) text_from_cstring("step");
    // The second argument comes back unchanged, so a caller can free and pass on a result in one
    // expression.
    EXPECT_EQ(free_temp_texts(mark, -1), -1);
    EXPECT_EQ(temp_text_count(), mark);
    EXPECT_EQ(free_temp_texts(mark, 0), 0);
}

}  // namespace
