/// \file The two-player fixture of the PlayerDataStorage tests: two players logged in through Connect against the
/// local test backend, each with its own cache directory, with the backend-side helpers and the exported calls.
#pragma once

#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"

#include "Core/Text/Base64.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_connect.h"
#include "tav_playerdatastorage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;
namespace fs = std::filesystem;

constexpr const char* EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";

template <typename InfoType> struct TCapture
{
    static inline std::vector<InfoType> Calls;
    static void Callback(const InfoType* Info) { Calls.push_back(*Info); }
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
};
using FQueryCapture = TCapture<TAV_PlayerDataStorage_QueryFileCallbackInfo>;
using FListCapture = TCapture<TAV_PlayerDataStorage_QueryFileListCallbackInfo>;
using FDuplicateCapture = TCapture<TAV_PlayerDataStorage_DuplicateFileCallbackInfo>;
using FDeleteCapture = TCapture<TAV_PlayerDataStorage_DeleteFileCallbackInfo>;
using FDeleteCacheCapture = TCapture<TAV_PlayerDataStorage_DeleteCacheCallbackInfo>;

struct FCopied
{
    int32_t ApiVersion = 0;
    uint32_t FileSizeBytes = 0;
    std::string MD5Hash;
    std::string Filename;
    int64_t LastModifiedTime = 0;
    uint32_t UnencryptedDataSizeBytes = 0;
};

class PlayerDataStorageTest : public TavTest::FTwoPlayerTest
{
protected:
    PlayerDataStorageTest()
    {
        Services.emplace("TAVAuth", "");
        Services.emplace("DataStorage", "/datastorage");
        // The retry policy of the service, as the product document hands it out.
        ExtraConfig = "[DataStorageClient]\nHttpRetryResponseCodes=429\nHttpRetryResponseCodes=503\n"
                      "HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=2\n";
        for (int32 Index = 0; Index < 2; ++Index)
        {
            char Template[] = "/tmp/tav_pds_XXXXXX";
            EXPECT_NE(mkdtemp(Template), nullptr);
            CacheDirectories[Index] = Template;
        }
    }
    ~PlayerDataStorageTest() override
    {
        std::error_code Ignored;
        for (const std::string& Directory : CacheDirectories)
            fs::remove_all(Directory, Ignored);
    }
    void AdjustOptions(int32 Index, TAV_Platform_Options& Options) override
    {
        Options.EncryptionKey = EncryptionKey;
        Options.CacheDirectory = CacheDirectories[Index].c_str();
    }
    void SetUp() override
    {
        FTwoPlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        static int32 Serial = 0;
        const std::string Run = std::to_string(getpid()) + "-" + std::to_string(++Serial);
        OpenIds[0] = "openid-one-" + Run;
        OpenIds[1] = "openid-two-" + Run;
        Users[0] = ConnectLogIn(One, OpenIds[0]);
        Users[1] = ConnectLogIn(Two, OpenIds[1]);
        ASSERT_TRUE(Users[0].IsValid() && Users[1].IsValid());
        FQueryCapture::Calls.clear();
        FListCapture::Calls.clear();
        FDuplicateCapture::Calls.clear();
        FDeleteCapture::Calls.clear();
        FDeleteCacheCapture::Calls.clear();
        TakeCategoryTexts("LogTAVPlayerDataStorage");
    }

    TavTest::FPlayer& Player(int32 Index) { return Index == 0 ? One : Two; }

    // The product user of an OpenID account through Connect: made for a new account, logged in for a known one.
    FProductUserId ConnectLogIn(TavTest::FPlayer& Who, const std::string& OpenId)
    {
        const TAV_HConnect Connect = Who.Handle<TAV_HConnect, FConnectClient>();
        static std::optional<TAV_Connect_LoginCallbackInfo> Login;
        static std::optional<TAV_Connect_CreateUserCallbackInfo> Create;
        Login.reset();
        Create.reset();
        const TAV_Connect_Credentials Credentials{1, OpenId.c_str(), TAV_ECT_OPENID_ACCESS_TOKEN};
        const TAV_Connect_LoginOptions Options{1, &Credentials, nullptr};
        TAV_Connect_Login(Connect, &Options, nullptr,
                          [](const TAV_Connect_LoginCallbackInfo* Info)
                          {
                              if (Info->ResultCode != TAV_OperationWillRetry)
                                  Login = *Info;
                          });
        EXPECT_TRUE(TickUntil([] { return Login.has_value(); }));
        if (Login && Login->ResultCode == TAV_Success)
            return FProductUserId{Login->LocalUserId};
        if (!Login || Login->ResultCode != TAV_InvalidUser)
            return FProductUserId();
        const TAV_Connect_CreateUserOptions CreateOptions{1, Login->ContinuanceToken};
        TAV_Connect_CreateUser(Connect, &CreateOptions, nullptr,
                               [](const TAV_Connect_CreateUserCallbackInfo* Info)
                               {
                                   if (Info->ResultCode != TAV_OperationWillRetry)
                                       Create = *Info;
                               });
        EXPECT_TRUE(TickUntil([] { return Create.has_value(); }));
        return Create && Create->ResultCode == TAV_Success ? FProductUserId{Create->LocalUserId} : FProductUserId();
    }

    TAV_HPlayerDataStorage Handle(int32 Index)
    {
        return Player(Index).Handle<TAV_HPlayerDataStorage, FPlayerDataStorageClient>();
    }
    FPlayerDataStorageClient& Client(int32 Index) { return *Player(Index).Component<FPlayerDataStorageClient>(); }
    static std::string IdText(FProductUserId User)
    {
        FWideString Text;
        FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
        return Narrow(Text);
    }

    // ---- The backend's side --------------------------------------------------------------------------------

    void PlaceFile(int32 Index, const std::string& Name, const std::string& Bytes)
    {
        const FWideString Encoded = FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8_t*>(Bytes.data()),
                                                                     int32_t(Bytes.size()), false);
        Backend().Control("PUT", "/control/datastorage/file",
                          "{\"deployment\":\"deployment-1\",\"user\":\"" + IdText(Users[Index]) + "\",\"name\":\"" +
                              Name + "\",\"base64\":\"" + Narrow(Encoded) + "\"}");
    }
    void SetThrottled(int32 Index, bool bThrottled)
    {
        Backend().Control("PUT", "/control/datastorage/throttling",
                          "{\"deployment\":\"deployment-1\",\"user\":\"" + IdText(Users[Index]) +
                              "\",\"record\":{\"folderThrottled\":" + (bThrottled ? "true" : "false") +
                              ",\"maxFileSizeBytes\":1000,\"maxFolderSizeBytes\":2000,\"maxFileCount\":10}}");
    }
    std::vector<std::string> BackendFiles(int32 Index)
    {
        const FJsonVariant Listed = TavTest::ParseWebJson(
            Backend().Control("POST", "/control/datastorage/files",
                              "{\"deployment\":\"deployment-1\",\"user\":\"" + IdText(Users[Index]) + "\"}"));
        std::vector<std::string> Names;
        if (const FJsonElementArray* Entries = Listed.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
                Names.push_back(TavTest::WebMember(Entry, u"name"));
        }
        return Names;
    }

    // ---- Local files -----------------------------------------------------------------------------------------

    std::string CacheDir(int32 Index) const
    {
        return CacheDirectories[Index] + "/datastorage/sandbox-1/" + IdText(Users[Index]);
    }
    std::string ScratchDir(int32 Index) const
    {
        return CacheDirectories[Index] + "/datastorage/scratch/sandbox-1/" + IdText(Users[Index]);
    }
    static void WriteLocal(const std::string& Path)
    {
        fs::create_directories(fs::path(Path).parent_path());
        std::ofstream(Path) << "local bytes";
    }

    // ---- Calls -----------------------------------------------------------------------------------------------

    // Starts QueryFile; nothing may arrive inside the call.
    void StartQuery(int32 Index, const char* Name, int32 Version = 1, TAV_ProductUserId User = nullptr)
    {
        const TAV_PlayerDataStorage_QueryFileOptions Options{Version, User ? User : Users[Index].Handle, Name};
        const size_t Before = FQueryCapture::Calls.size();
        TAV_PlayerDataStorage_QueryFile(Handle(Index), &Options, &Marker, &FQueryCapture::Callback);
        EXPECT_EQ(FQueryCapture::Calls.size(), Before) << "never inside the call";
    }
    TAV_EResult Query(int32 Index, const char* Name)
    {
        FQueryCapture::Calls.clear();
        StartQuery(Index, Name);
        EXPECT_TRUE(TickUntil(&FQueryCapture::HasFinal));
        return FQueryCapture::HasFinal() ? FQueryCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    void StartList(int32 Index, int32 Version = 2, TAV_ProductUserId User = nullptr)
    {
        const TAV_PlayerDataStorage_QueryFileListOptions Options{Version, User ? User : Users[Index].Handle};
        const size_t Before = FListCapture::Calls.size();
        TAV_PlayerDataStorage_QueryFileList(Handle(Index), &Options, &Marker, &FListCapture::Callback);
        EXPECT_EQ(FListCapture::Calls.size(), Before) << "never inside the call";
    }
    TAV_PlayerDataStorage_QueryFileListCallbackInfo List(int32 Index, int32 Version = 2)
    {
        FListCapture::Calls.clear();
        StartList(Index, Version);
        EXPECT_TRUE(TickUntil(&FListCapture::HasFinal));
        return FListCapture::HasFinal()
                   ? FListCapture::Calls.back()
                   : TAV_PlayerDataStorage_QueryFileListCallbackInfo{.ResultCode = TAV_UnexpectedError};
    }
    void StartDuplicate(int32 Index, const char* Source, const char* Destination, int32 Version = 1,
                        TAV_ProductUserId User = nullptr)
    {
        const TAV_PlayerDataStorage_DuplicateFileOptions Options{Version, User ? User : Users[Index].Handle, Source,
                                                                 Destination};
        const size_t Before = FDuplicateCapture::Calls.size();
        TAV_PlayerDataStorage_DuplicateFile(Handle(Index), &Options, &Marker, &FDuplicateCapture::Callback);
        EXPECT_EQ(FDuplicateCapture::Calls.size(), Before) << "never inside the call";
    }
    TAV_EResult Duplicate(int32 Index, const char* Source, const char* Destination)
    {
        FDuplicateCapture::Calls.clear();
        StartDuplicate(Index, Source, Destination);
        EXPECT_TRUE(TickUntil(&FDuplicateCapture::HasFinal));
        return FDuplicateCapture::HasFinal() ? FDuplicateCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    void StartDelete(int32 Index, const char* Name, int32 Version = 1, TAV_ProductUserId User = nullptr)
    {
        const TAV_PlayerDataStorage_DeleteFileOptions Options{Version, User ? User : Users[Index].Handle, Name};
        const size_t Before = FDeleteCapture::Calls.size();
        TAV_PlayerDataStorage_DeleteFile(Handle(Index), &Options, &Marker, &FDeleteCapture::Callback);
        EXPECT_EQ(FDeleteCapture::Calls.size(), Before) << "never inside the call";
    }
    TAV_EResult Delete(int32 Index, const char* Name)
    {
        FDeleteCapture::Calls.clear();
        StartDelete(Index, Name);
        EXPECT_TRUE(TickUntil(&FDeleteCapture::HasFinal));
        return FDeleteCapture::HasFinal() ? FDeleteCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    TAV_EResult DeleteCache(int32 Index, int32 Version = 1, TAV_ProductUserId User = nullptr)
    {
        const TAV_PlayerDataStorage_DeleteCacheOptions Options{Version, User ? User : Users[Index].Handle};
        return TAV_PlayerDataStorage_DeleteCache(Handle(Index), &Options, &Marker, &FDeleteCacheCapture::Callback);
    }
    int32_t Count(int32 Index)
    {
        const TAV_PlayerDataStorage_GetFileMetadataCountOptions Options{1, Users[Index].Handle};
        int32_t Out = -1;
        EXPECT_EQ(TAV_PlayerDataStorage_GetFileMetadataCount(Handle(Index), &Options, &Out), TAV_Success);
        return Out;
    }
    static FCopied Take(TAV_PlayerDataStorage_FileMetadata* Metadata)
    {
        FCopied Copy{Metadata->ApiVersion, Metadata->FileSizeBytes,    Metadata->MD5Hash,
                     Metadata->Filename,   Metadata->LastModifiedTime, Metadata->UnencryptedDataSizeBytes};
        TAV_PlayerDataStorage_FileMetadata_Release(Metadata);
        return Copy;
    }
    std::optional<FCopied> ByName(int32 Index, const char* Name)
    {
        const TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions Options{1, Users[Index].Handle, Name};
        TAV_PlayerDataStorage_FileMetadata* Out = nullptr;
        if (TAV_PlayerDataStorage_CopyFileMetadataByFilename(Handle(Index), &Options, &Out) != TAV_Success)
            return std::nullopt;
        return Take(Out);
    }
    std::optional<FCopied> AtIndex(int32 Index, int32_t At)
    {
        const TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions Options{1, Users[Index].Handle, At};
        TAV_PlayerDataStorage_FileMetadata* Out = nullptr;
        if (TAV_PlayerDataStorage_CopyFileMetadataAtIndex(Handle(Index), &Options, &Out) != TAV_Success)
            return std::nullopt;
        return Take(Out);
    }

    // The usage counts of the API on the player's storage counters (success, failure, invalid, throttled, retry).
    std::vector<int> Usage(int32 Index, const char16_t* Api)
    {
        const TSharedPointer<FAnalyticsClient> Analytics = Player(Index).Component<FAnalyticsClient>();
        const TSharedPointer<FAnalyticsComponent> Found =
            Analytics ? Analytics->FindComponent(TComponentTypeIndex<FPlayerDataStorageUsageMetrics>::Get()) : nullptr;
        if (const TSharedPointer<FUsageMetrics> Metrics = StaticCastSharedPointer<FUsageMetrics>(Found))
        {
            for (const auto& Pair : Metrics->Counters)
            {
                if (Pair.Key.Matches(FWideString(u"PlayerDataStorageClient"), FWideString(Api)))
                {
                    const uint32* C = Pair.Value.Counts;
                    return {int(C[0]), int(C[1]), int(C[2]), int(C[3]), int(C[4])};
                }
            }
        }
        return {0, 0, 0, 0, 0};
    }
    // Whether some line of the storage category so far holds Part; the lines are kept across calls.
    bool Logged(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVPlayerDataStorage"))
            Lines.push_back(std::move(Line));
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }

    std::string CacheDirectories[2];
    FProductUserId Users[2];
    // The OpenID accounts the product users belong to.
    std::string OpenIds[2];
    std::vector<std::u16string> Lines;
    int Marker = 0;
};

// A registered product user nobody logged in, and a handle the registry never made.
[[maybe_unused]] TAV_ProductUserId LoggedOutUser()
{
    return FProductUserId::FromString(FWideString(u"00000000000000000000000000000abc")).Handle;
}
[[maybe_unused]] TAV_ProductUserId UnknownUser()
{
    static int Storage = 0;
    return reinterpret_cast<TAV_ProductUserId>(&Storage);
}
} // namespace
