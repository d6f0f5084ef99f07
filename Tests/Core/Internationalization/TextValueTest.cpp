/// Text values, arguments, histories' text forms and the archive form of texts.
#include "Core/Internationalization/TextFormatter.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Serialization/MemoryArchive.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

std::u16string ExportForm(const FTextFormatArgument& Argument)
{
    FWideString Out;
    Argument.WriteTextForm(Out, false);
    return Str(Out);
}
} // namespace

TEST(LocalizedText, StringTextsAndTheirFlags)
{
    const FLocalizedText Empty = FLocalizedText::FromWideString(FWideString());
    EXPECT_TRUE(Empty.SharesDataWith(FLocalizedText::EmptyText()));
    EXPECT_EQ(Empty.Flags, 0x12);

    const FLocalizedText Made = FLocalizedText::MakeFromString(FWideString(u"made"));
    EXPECT_EQ(Made.Flags, 0);
    EXPECT_FALSE(Made.Data->GetDisplayStringPointer().IsValid());
    EXPECT_EQ(Made.Data->GetDisplayStringRevision(), 0);
    EXPECT_EQ(Str(Made.Data->CurrentDisplayString()), u"made");

    const FLocalizedText A = FLocalizedText::FromWideString(FWideString(u"same"));
    const FLocalizedText B = FLocalizedText::FromWideString(FWideString(u"same"));
    EXPECT_TRUE(A.IsEquivalent(B, 2));
    EXPECT_FALSE(A.IsEquivalent(B, 0));
}

TEST(LocalizedText, ArgumentExportAndImportForms)
{
    EXPECT_EQ(ExportForm(FTextFormatArgument::FromUInt64(7)), u"7u");
    EXPECT_EQ(ExportForm(FTextFormatArgument::FromFloat(1.5f)), u"1.500000f");
    EXPECT_EQ(ExportForm(FTextFormatArgument::FromDouble(1.5)), u"1.500000");
    EXPECT_EQ(ExportForm(FTextFormatArgument::FromInt64(-3)), u"-3");
    EXPECT_EQ(ExportForm(FTextFormatArgument::FromGender(ETextGender::Feminine)), u"ETextGender::Feminine");
    FTextFormatArgument Unknown = FTextFormatArgument::FromGender(ETextGender::Masculine);
    Unknown.GenderValue = 9;
    EXPECT_EQ(ExportForm(Unknown), u"ETextGender::<Unknown ETextGender>");

    FTextFormatArgument Read;
    ASSERT_NE(Read.ReadTextForm(u"etextgender::neuter"), nullptr);
    EXPECT_EQ(Read.GetKind(), ETextArgumentKind::Gender);
    EXPECT_EQ(Read.GenderValue, 2);
    FTextFormatArgument NotGender;
    EXPECT_EQ(NotGender.ReadTextForm(u"ETextGender::Other"), nullptr);
    ASSERT_NE(Read.ReadTextForm(u"7u"), nullptr);
    EXPECT_EQ(Read.GetKind(), ETextArgumentKind::UInt64);

    int32 Mode = -1;
    EXPECT_TRUE(ParseRoundingModeName(FWideString(u"halftoeven"), Mode));
    EXPECT_EQ(Mode, 0);
    EXPECT_TRUE(ParseRoundingModeName(FWideString(u"TOPOSITIVEINFINITY"), Mode));
    EXPECT_EQ(Mode, 6);
    EXPECT_FALSE(ParseDateTimeStyleName(FWideString(u"Longer"), Mode));
}

TEST(LocalizedText, ArchiveFormsOfInvariantEmptyAndLiteralTexts)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    FLocalizedText Invariant = FLocalizedText::FromWideString(FWideString(u"inv"));
    FLocalizedText Empty = FLocalizedText::EmptyText();
    FLocalizedText Literal = MakeLocalizedText(u"Literal source", u"ArchiveTest", u"Literal");
    FLocalizedText::Serialize(Writer, Invariant);
    const int32 InvariantEnd = Bytes.Num();
    FLocalizedText::Serialize(Writer, Empty);
    FLocalizedText::Serialize(Writer, Literal);
    // Flags 0x12, kind 255, true, then the source string "inv".
    ASSERT_GE(InvariantEnd, 13);
    EXPECT_EQ(Bytes[0], 0x12);
    EXPECT_EQ(Bytes[4], 255);
    EXPECT_EQ(Bytes[5], 1);
    // The empty text: flags 0, 255, false.
    EXPECT_EQ(Bytes[InvariantEnd + 4], 255);
    EXPECT_EQ(Bytes[InvariantEnd + 5], 0);
    EXPECT_EQ(Bytes[InvariantEnd + 9], 8); // the literal's flags word

    FMemoryReader Reader(Bytes);
    FLocalizedText Loaded[3];
    for (FLocalizedText& Text : Loaded)
        FLocalizedText::Serialize(Reader, Text);
    EXPECT_FALSE(Reader.IsError());
    EXPECT_EQ(Str(Loaded[0].ToString()), u"inv");
    EXPECT_TRUE(Loaded[1].IsEmpty());
    EXPECT_EQ(Loaded[2].Flags, 8);
    EXPECT_EQ(Loaded[2].Data->GetDisplayStringPointer().Get(), Literal.Data->GetDisplayStringPointer().Get());
}

TEST(LocalizedText, FormatTextsRoundTripThroughTheArchive)
{
    FLocalizedText Pattern = MakeLocalizedText(u"{0} of {1}", u"ArchiveTest", u"Pattern");
    FLocalizedText Formatted = FLocalizedText::FormatByIndexList(
        FCompiledTextPattern::FromText(Pattern),
        {FTextFormatArgument::FromInt64(1234), FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"x"))});
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    FLocalizedText::Serialize(Writer, Formatted);
    FMemoryReader Reader(Bytes);
    FLocalizedText Loaded;
    FLocalizedText::Serialize(Reader, Loaded);
    EXPECT_FALSE(Reader.IsError());
    EXPECT_EQ(Str(Loaded.ToString()), u"1,234 of x");
    EXPECT_TRUE(Loaded.IsEquivalent(Formatted, 1 | 2));
}

TEST(LocalizedText, BadArchivesFailWithoutCrashing)
{
    // A kind this library cannot read, a huge argument count, and truncated data.
    const uint8_t UnknownKind[] = {0, 0, 0, 0, 7};
    const uint8_t Truncated[] = {0, 0, 0, 0, 2};
    for (const auto& [Data, Size] :
         {std::pair{UnknownKind, sizeof(UnknownKind)}, std::pair{Truncated, sizeof(Truncated)}})
    {
        TArray<uint8_t> Bytes;
        Bytes.Append(Data, int32(Size));
        FMemoryReader Reader(Bytes);
        FLocalizedText Text = FLocalizedText::FromWideString(u"before");
        FLocalizedText::Serialize(Reader, Text);
        EXPECT_TRUE(Reader.IsError());
        EXPECT_TRUE(Text.IsEmpty());
    }
}

TEST(TextHistory, NslocTextFormsRegisterUnderTheStrippedNamespace)
{
    FLocalizedText Text;
    const char16_t* Form = u"NSLOCTEXT(\"Menus [3F2A]\", \"Open\", \"Open file\")";
    ASSERT_NE(FLocalizedText::ReadTextForm(Form, Text), nullptr);
    EXPECT_EQ(Str(Text.ToString()), u"Open file");
    FWideString Namespace;
    FWideString Key;
    ASSERT_TRUE(
        FDisplayStringRegistry::Get()->ReverseLookupIdentity(Text.Data->GetDisplayStringPointer(), Namespace, Key));
    EXPECT_EQ(Str(Namespace), u"Menus");
    EXPECT_EQ(Str(Key), u"Open");

    FLocalizedText Keyless;
    ASSERT_NE(FLocalizedText::ReadTextForm(u"NSLOCTEXT(\"Menus\", \"\", \"No key\")", Keyless), nullptr);
    ASSERT_TRUE(
        FDisplayStringRegistry::Get()->ReverseLookupIdentity(Keyless.Data->GetDisplayStringPointer(), Namespace, Key));
    EXPECT_EQ(Key.Len(), 32);
    for (int32 Index = 0; Index < Key.Len(); ++Index)
        EXPECT_TRUE((Key[Index] >= u'0' && Key[Index] <= u'9') || (Key[Index] >= u'A' && Key[Index] <= u'F'));

    FWideString Written;
    FLocalizedText::WriteTextForm(Written, Text, false);
    EXPECT_EQ(Str(Written), u"NSLOCTEXT(\"Menus\", \"Open\", \"Open file\")");
    EXPECT_EQ(Str(StripPackageNamespace(FWideString(u"Menus] "))), u"Menus] ");
}
