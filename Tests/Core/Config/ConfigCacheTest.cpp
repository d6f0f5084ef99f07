/// \file Tests of the configuration store: lookups, typed getters, setters, walk orders, locking and accounting.
#include "Tests/Core/Config/ConfigTestSupport.h"

#include "Tests/Support/LogCapture.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace TavTest;

namespace
{
class ConfigStore : public FConfigStoreFixture
{
};

std::vector<std::pair<std::u16string, std::u16string>> Walk(FConfigStore& Store, const char16_t* Section)
{
    std::vector<std::pair<std::u16string, std::u16string>> Out;
    Store.ForEachEntry([&Out](const FWideString& Key, const FWideString& Value)
                       { Out.emplace_back(Text(Key), Text(Value)); },
                       Section, GDefaultConfigFile);
    return Out;
}
} // namespace

TEST_F(ConfigStore, RepeatedKeyGivesNewestForGetAndAllInAddOrderForArray)
{
    Plain(u"[Net]\nHost=first\nHost=second\n");
    EXPECT_EQ(Value(u"Net", u"Host"), u"second");
    TArray<FWideString> Out;
    EXPECT_EQ(Store.GetArray(u"Net", u"Host", Out, GDefaultConfigFile), 2);
    EXPECT_EQ(Texts(Out), (std::vector<std::u16string>{u"first", u"second"}));
}

TEST_F(ConfigStore, SectionAndKeyIgnoreCase)
{
    Plain(u"[HTTP]\nTimeout=30\n");
    EXPECT_EQ(Value(u"http", u"timeout"), u"30");
    EXPECT_NE(Store.GetSection(u"Http"), nullptr);
    EXPECT_EQ(Value(u"HTTPS", u"Timeout"), u"<missing>");
}

TEST_F(ConfigStore, RepeatedLookupsFollowChangedKeyTextAndRemovedSections)
{
    Plain(u"[Net]\nHost=first\nPort=1\n");
    // One buffer whose text changes between lookups, as a caller's own key buffer would.
    char16_t Key[8] = u"Host";
    EXPECT_EQ(Value(u"Net", Key), u"first");
    std::memcpy(Key, u"Port", sizeof(u"Port"));
    EXPECT_EQ(Value(u"Net", Key), u"1");
    ASSERT_TRUE(Default->RemoveSection(FWideString(u"Net")));
    EXPECT_EQ(Value(u"Net", Key), u"<missing>");
    Plain(u"[Net]\nPort=2\n");
    EXPECT_EQ(Value(u"Net", Key), u"2");
    Default->EmptySections();
    EXPECT_EQ(Value(u"Net", Key), u"<missing>");
}

TEST_F(ConfigStore, TypedGettersConvertLikeTheCRuntimeAndKeepOutputWhenMissing)
{
    Plain(u"[S]\nDigits=42abc\nEmpty=\nNeg=  -7x\nF=2.5e1z\nHex=0x10\n"
          u"Yes=yes\nOn=ON\nNum=3\nOff=off\nZero=0\nBlank=\nWord=maybe\n");
    struct FIntCase
    {
        const char16_t* Key;
        int32 Expected;
    };
    for (const FIntCase& Case : {FIntCase{u"Digits", 42}, FIntCase{u"Empty", 0}, FIntCase{u"Neg", -7}})
    {
        int32 Out = 99;
        EXPECT_TRUE(Store.GetInt(u"S", Case.Key, Out)) << Narrow(Case.Key);
        EXPECT_EQ(Out, Case.Expected);
    }
    int32 Untouched = 99;
    EXPECT_FALSE(Store.GetInt(u"S", u"Missing", Untouched));
    EXPECT_EQ(Untouched, 99);

    float Float = 0;
    double Double = 0;
    EXPECT_TRUE(Store.GetFloat(u"S", u"F", Float));
    EXPECT_FLOAT_EQ(Float, 25.0f);
    EXPECT_TRUE(Store.GetDouble(u"S", u"Hex", Double));
    EXPECT_DOUBLE_EQ(Double, 16.0);
    EXPECT_TRUE(Store.GetDouble(u"S", u"Empty", Double));
    EXPECT_DOUBLE_EQ(Double, 0.0);

    struct FBoolCase
    {
        const char16_t* Key;
        bool Expected;
    };
    for (const FBoolCase& Case :
         {FBoolCase{u"Yes", true}, FBoolCase{u"On", true}, FBoolCase{u"Num", true}, FBoolCase{u"Off", false},
          FBoolCase{u"Zero", false}, FBoolCase{u"Blank", false}, FBoolCase{u"Word", false}})
    {
        bool Out = !Case.Expected;
        EXPECT_TRUE(Store.GetBool(u"S", Case.Key, Out, GDefaultConfigFile)) << Narrow(Case.Key);
        EXPECT_EQ(Out, Case.Expected) << Narrow(Case.Key);
    }
    bool KeptBool = true;
    EXPECT_FALSE(Store.GetBool(u"S", u"Missing", KeptBool, GDefaultConfigFile));
    EXPECT_TRUE(KeptBool);
}

TEST_F(ConfigStore, GetArrayOfMissingSectionEmptiesTheOutput)
{
    TArray<FWideString> Out;
    Out.Add(FWideString(u"stale"));
    EXPECT_EQ(Store.GetArray(u"Nowhere", u"Key", Out, GDefaultConfigFile), 0);
    EXPECT_EQ(Out.Num(), 0);
    Out.Add(FWideString(u"stale"));
    EXPECT_EQ(Store.GetArray(u"Nowhere", u"Key", Out, FWideString(u"NoSuchFile.ini")), 0);
    EXPECT_EQ(Out.Num(), 0);
}

TEST_F(ConfigStore, SetStringReplacesOnlyTheNewestValueAndSkipsEqualText)
{
    Plain(u"[S]\nK=one\nK=two\n");
    Store.SetString(u"S", u"K", u"two", GDefaultConfigFile);
    EXPECT_EQ(Values(u"S", u"K"), (std::vector<std::u16string>{u"one", u"two"}));
    Store.SetString(u"S", u"K", u"Two", GDefaultConfigFile);
    EXPECT_EQ(Values(u"S", u"K"), (std::vector<std::u16string>{u"one", u"Two"}));
    Store.SetString(u"New", u"Fresh", u"v", GDefaultConfigFile);
    EXPECT_EQ(Value(u"New", u"Fresh"), u"v");
    // A setter aimed at another file creates that file and leaves the default one alone.
    Store.SetString(u"S", u"K", u"other", FWideString(u"Provider.ini"));
    EXPECT_EQ(Value(u"S", u"K"), u"Two");
    FWideString Other;
    EXPECT_TRUE(Store.GetString(u"S", u"K", Other, FWideString(u"provider.INI")));
    EXPECT_EQ(Text(Other), u"other");
}

TEST_F(ConfigStore, FindCreatesOnlyWhenAskedAndNeverForAnEmptyName)
{
    EXPECT_EQ(Store.Find(FWideString(), true), nullptr);
    EXPECT_EQ(Store.Find(FWideString(u"Absent.ini"), false), nullptr);
    EXPECT_EQ(Store.Find(FWideString(u"testdefault.INI"), false), Default);
    Store.DisableFileOperations();
    EXPECT_TRUE(Store.AreFileOperationsDisabled());
    EXPECT_EQ(Store.Find(FWideString(u"Absent.ini"), true), nullptr);
    Store.EnableFileOperations();
    FConfigFileData* Created = Store.Find(FWideString(u"Absent.ini"), true);
    ASSERT_NE(Created, nullptr);
    EXPECT_EQ(Created->NumSections(), 0);
    Store.Flush(false, FWideString());
    EXPECT_TRUE(Store.IsReadOnly());
}

TEST_F(ConfigStore, SectionWalkFollowsSlotOrderWithReuseAndNamesFollowStorageOrder)
{
    WithOperators(u"[W]\nA=1\nB=2\nC=3\n!B=\nD=4\n[X]\n[Y]\n");
    const std::vector<std::pair<std::u16string, std::u16string>> Expected = {{u"A", u"1"}, {u"D", u"4"}, {u"C", u"3"}};
    EXPECT_EQ(Walk(Store, u"W"), Expected);
    TArray<FWideString> Names;
    ASSERT_TRUE(Store.GetSectionNames(Names));
    EXPECT_EQ(Texts(Names), (std::vector<std::u16string>{u"W", u"X", u"Y"}));
    EXPECT_FALSE(Store.ForEachEntry([](const FWideString&, const FWideString&) {}, u"Missing", GDefaultConfigFile));
}

TEST_F(ConfigStore, NewestIsTheChainHeadWhileArraysKeepAddOrderAcrossSlotReuseAndRebuild)
{
    // K=b sits in slot 1; K=c reuses slot 0 and goes in front of the chain.
    WithOperators(u"[S]\n.K=a\n.K=b\n-K=a\n.K=c\n");
    EXPECT_EQ(Value(u"S", u"K"), u"c");
    EXPECT_EQ(Values(u"S", u"K"), (std::vector<std::u16string>{u"b", u"c"}));
    // Growing the table rebuilds the chains in descending slot order: the value in slot 1 comes first again.
    FWideString More(u"[S]\n");
    for (int32 Index = 0; Index < 40; ++Index)
        More += FWideString::Sprintf(u"Filler%d=x\n", Index);
    WithOperators(*More);
    EXPECT_EQ(Value(u"S", u"K"), u"b");
    EXPECT_EQ(Values(u"S", u"K"), (std::vector<std::u16string>{u"b", u"c"}));
}

TEST_F(ConfigStore, PrefixMapGroupsFollowingPairsUntilAnotherKey)
{
    Plain(u"[P]\nPathA=root1\nSubB=x\nSubB=y\nOther=stop\nSubB=ignored\nPathA=root2\nSubB=z\n");
    THashMap<FWideString, TArray<FWideString>> Map;
    Store.GetSectionPrefixMap(u"P", u"path", u"sub", Map, GDefaultConfigFile);
    ASSERT_EQ(Map.Num(), 2);
    EXPECT_EQ(Texts(*Map.Find(FWideString(u"root1"))), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(Texts(*Map.Find(FWideString(u"root2"))), (std::vector<std::u16string>{u"z"}));

    THashMap<FInternedName, TArray<FInternedName>, FInternedNameKeyTraits> Names;
    Store.GetSectionPrefixNameMap(u"P", u"", u"Sub", Names, GDefaultConfigFile);
    EXPECT_EQ(Names.Num(), 0);
}

TEST_F(ConfigStore, MemoryDumpListsFilesLargestFirstThenTotal)
{
    Plain(u"[Big]\nK=a long value that takes room\nL=another one\n");
    Store.SetString(u"S", u"K", u"v", FWideString(u"Tiny.ini"));
    FLogCaptureDevice Device;
    Store.DumpMemoryUsage(Device);
    const std::vector<FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 5u);
    EXPECT_EQ(Lines[0].Text, u"Config cache memory usage:");
    EXPECT_NE(Lines[1].Text.find(u"FileName"), std::u16string::npos);
    EXPECT_NE(Lines[2].Text.find(u"TestDefault.ini"), std::u16string::npos);
    EXPECT_NE(Lines[3].Text.find(u"Tiny.ini"), std::u16string::npos);
    // The name column is as wide as the longest file name, "TestDefault.ini".
    EXPECT_EQ(Lines[4].Text.substr(0, 16), u"          Total ");
    EXPECT_EQ(Lines[1].Text.size(), Lines[4].Text.size());
    EXPECT_GT(Store.GetMemoryUsage(), 0u);
}

TEST_F(ConfigStore, ReadersOnOtherThreadsSeeWholeValuesWhileTheDefaultFileIsRewritten)
{
    Plain(u"[LwsWebSocket]\nKey=v0\n");
    std::atomic<bool> bStop{false};
    std::atomic<int32> Bad{0};
    auto Reader = [&]
    {
        FWideString Out;
        while (!bStop.load())
        {
            if (Store.GetString(u"LwsWebSocket", u"Key", Out, GDefaultConfigFile) && Out.Len() < 2)
                Bad.fetch_add(1);
        }
    };
    std::thread First(Reader);
    std::thread Second(Reader);
    for (int32 Round = 0; Round < 100; ++Round)
        Store.WriteFile(GDefaultConfigFile,
                        [Round](FConfigFileData& File)
                        {
                            File.EmptySections();
                            FWideString Text(u"[LwsWebSocket]\n");
                            for (int32 Index = 0; Index < 20; ++Index)
                                Text += FWideString::Sprintf(u"Key%d=x\n", Index);
                            Text += FWideString::Sprintf(u"Key=v%d\n", Round);
                            File.ParseTextPlain(*Text);
                        });
    bStop = true;
    First.join();
    Second.join();
    EXPECT_EQ(Bad.load(), 0);
    EXPECT_EQ(Value(u"LwsWebSocket", u"Key"), u"v99");
}
