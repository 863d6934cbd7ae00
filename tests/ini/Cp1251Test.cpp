/*
 * Checks EncodeCp1251 against the C library's iconv over the BMP and against bytes written out by
 * hand for Cyrillic, missing characters and lone surrogates, then runs single bytes through
 * DecodeCp1251 and back.
 */
#include "ini/Cp1251.h"

#include <QString>
#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// The C library's converter, independent of the encoder's own table.
class SystemCp1251
{
public:
    SystemCp1251()
        : cd_(iconv_open("CP1251", "UTF-16LE"))
    {
    }
    ~SystemCp1251() { iconv_close(cd_); }
    bool ok() const { return cd_ != iconv_t(-1); }
    // The byte of one BMP character, or '?' where the code page lacks it.
    char Encode(char16_t c)
    {
        // Low byte first, as UTF-16LE has it on any host: U+0410 goes in as 10 04 and comes out as
        // C0.
        char in[2] = { char(c & 0xFF), char(c >> 8) };
        char out[4] = {};
        char* inp = in;
        char* outp = out;
        size_t inLeft = 2;
        size_t outLeft = sizeof out;
        // Puts the shared descriptor back in its initial state, so a failed character cannot
        // affect the next.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Exactly one byte written leaves 3 of the 4 in out; any other count is treated as
        // missing.
        if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || outLeft != 3)
            return '?';
        return out[0];
    }

private:
    iconv_t cd_;
};

TEST(Cp1251, EveryBmpCharacterAsTheSystemConverterHasIt)
{
    SystemCp1251 system;
    ASSERT_TRUE(system.ok());
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop. Surrogates are skipped because alone they are no characters.
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char16_t ch = static_cast<char16_t>(c);
        ASSERT_EQ(EncodeCp1251(QStringView(&ch, 1)), QByteArray(1, system.Encode(ch)))
            << std::hex << "U+" << uint32_t(c);
    }
}

TEST(Cp1251, CyrillicAndTheRecordsOwnWords)
{
    QString alphabet;
    for (char16_t c = 0x0410; c <= 0x044F; ++c)
        alphabet += QChar(c);
    QByteArray expected;
    for (int b = 0xC0; b <= 0xFF; ++b)
        expected += char(b);
    EXPECT_EQ(EncodeCp1251(alphabet), expected);
    EXPECT_EQ(EncodeCp1251(QString::fromUtf8("Ёё№")), QByteArray("\xA8\xB8\xB9"));
    EXPECT_EQ(EncodeCp1251(QString::fromUtf8(";Ланга;")), QByteArray(";\xCB\xE0\xED\xE3\xE0;"));
    EXPECT_EQ(EncodeCp1251(QString()), QByteArray());
}

TEST(Cp1251, OneQuestionMarkPerMissingCodePoint)
{
    EXPECT_EQ(EncodeCp1251(QString::fromUtf8("a日b")), QByteArray("a?b"));
    EXPECT_EQ(EncodeCp1251(QString::fromUtf8("a😀b")), QByteArray("a?b")); // a surrogate pair
    // The high surrogate is followed by y and the two low ones have no high one before them, so
    // each of the three counts as a missing character of its own.
    const char16_t lone[] = { u'x', 0xD83D, u'y', 0xDE00, 0xDE00 };
    EXPECT_EQ(EncodeCp1251(QStringView(lone, 5)), QByteArray("x?y??"));
    // A zero is an ordinary character here; the explicit lengths keep both sides from ending at
    // it.
    const char16_t zero[] = { u'a', 0, u'b' };
    EXPECT_EQ(EncodeCp1251(QStringView(zero, 3)), QByteArray("a\0b", 3));
}

TEST(Cp1251, DecodingGivesBackEveryByteTheEncoderWrites)
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const QString text = DecodeCp1251(byte);
        ASSERT_EQ(text.size(), 1) << b;
        // 0x98 has no character to return to, so it decodes to the replacement character and is
        // left out of the round trip.
        if (b == 0x98)
            EXPECT_EQ(text[0], QChar(0xFFFD)) << "the unassigned byte";
        else
            EXPECT_EQ(EncodeCp1251(text), byte) << b;
    }
    EXPECT_EQ(DecodeCp1251(";\xCB\xE0\xED\xE3\xE0;"), QString::fromUtf8(";Ланга;"));
}

} // namespace
