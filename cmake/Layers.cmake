# The library's layers, bottom first: a layer's sources may include only the layers listed before it (and
# themselves). Tests/Scripts/check-layers.py reads this list and fails on any include that reaches up or sideways,
# and on any circle among the folders of one parent at any depth (Core/Text and Core/Json, Sdk/Services/Auth and
# Sdk/Services/Connect, a folder's own files and its subfolders, ...). A layer may span several folders of one
# parent: the entries of one name are one layer, whose folders may include the ones listed before them. Each layer
# is one object target; the shared library and the test archive are made of the same objects.
set(TAV_LAYERS
  Base:Core/Base
  Memory:Core/Memory
  Containers:Core/Containers
  Text:Core/Text
  Hash:Core/Hash
  Names:Core/Names
  Time:Core/Time
  Logging:Core/Logging
  Json:Core/Json
  Version:Core/Version
  Serialization:Core/Serialization
  Crypto:Core/Crypto
  Commands:Core/Commands
  Platform:Core/Platform
  Config:Core/Config
  LogOutput:Core/LogOutput
  Internationalization:Core/Internationalization
  Net:Net
  Audio:Audio
  LibRtc:LibRtc
  # The platform frame: lifecycle, platform object, component table, tasks, rate limiter, call helpers, usage
  # metrics, account ids, result codes. It names no service: what it needs of one is an interface of its own.
  SdkPlatform:Sdk/Platform
  # The overlay host's interface and the bridge value it carries: the web API reads checkout receipts through them.
  SdkBridge:Sdk/Bridge
  SdkWebApi:Sdk/WebApi
  # The services, in four folders bottom first: the overlay host component and its browsers, the services, the RTC
  # rooms and their clients, the overlay's UI client, social overlay host and features. A folder may use the ones
  # listed before it, never the exports.
  SdkServices:Sdk/OverlayHost
  SdkServices:Sdk/Services
  SdkServices:Sdk/Rtc
  SdkServices:Sdk/Overlay
  # The exported C interface and the composition root that makes the components.
  SdkExports:Sdk/Exports
)

# The folders of one parent that once included each other in a circle, in the order they may include each other,
# bottom first ("." is the parent's own files; a second entry of a parent goes on with its order): a listed folder
# may include only the listed folders before it and folders outside the list. Tests/Scripts/check-layers.py keeps
# each order; a new folder joins one when a listed folder uses it and it uses a listed one.
set(TAV_FOLDER_ORDERS
  Core/Platform:.,Linux
  Sdk/Platform:.,Tasks,UsageMetrics,Calls
  Sdk/WebApi:Runtime,Common,SDKConfig,Config
  Sdk/Services:Auth,Connect,Messaging,UserInfo,Friends,Presence,Accounts,Moderation
  Sdk/Services:Lobby,Sessions,Achievements,CustomInvites,IntegratedPlatform
  Sdk/Services/AntiCheat:GameplayData,Server
  Sdk/Services/IntegratedPlatform:.,Steam
  Sdk/Rtc:Async,Platform,Analytics,RoomState,Audio,Data,Video,Rooms,Client
  Sdk/Overlay:Model,Social,UI,Features
)

# With TAV_UNITY each layer compiles in batches of 8 of its own files (a batch never spans two layers). A file whose
# file-local names (a static function, an anonymous-namespace constant) another file of its layer also defines
# compiles on its own, as do the files that include glib, whose macros (TRUE, FALSE, MIN) would reach the files after
# them; renaming the helpers takes a file off the list. A clash that is not listed fails the build (a redefinition).
# The two files whose load-time initializers Tests/Scripts/check-static-registrations.sh finds by their file's name
# compile alone too.
set(TAV_LAYER_UNITY_ALONE
  Audio/Ziderod/BroadcastOutputStream.cpp
  Core/Json/JsonVariant.cpp
  Core/Names/InternedNamePool.cpp
  Core/Platform/CoreStaticRegistrations.cpp
  Core/Platform/PlatformDirs.cpp
  Core/Platform/PlatformMisc.cpp
  Core/Platform/RegistryStore.cpp
  Core/Platform/ServerClockOffset.cpp
  LibRtc/WebRtc/PeerTransport.cpp
  LibRtc/WebRtc/RtcProcessHooks.cpp
  LibRtc/WebRtc/RtcThread.cpp
  LibRtc/WebRtc/SessionDescription.cpp
  LibRtc/WebRtc/StunMessage.cpp
  LibRtc/WebRtc/StunProber.cpp
  Net/WebSockets/LwsWebSocketsManager.cpp
  Sdk/Services/Auth/IdTokenVerification.cpp
  Sdk/Services/Connect/ConnectLogin.cpp
  Sdk/Services/Ecom/PurchaseFlow.cpp
  Sdk/Services/Leaderboards/LeaderboardsClient.cpp
  Sdk/Services/Lobby/LobbyInviteMessages.cpp
  Sdk/Services/Lobby/LobbyInvites.cpp
  Sdk/Services/Lobby/LobbyModification.cpp
  Sdk/Services/Lobby/LobbyOperations.cpp
  Sdk/Services/Lobby/LobbySearch.cpp
  Sdk/Services/Messaging/VellConnectMessagingClient.cpp
  Sdk/Services/P2P/P2PClient.cpp
  Sdk/Services/P2P/P2PPeerRegistry.cpp
  Sdk/Services/P2P/P2PSignalMessages.cpp
  Sdk/Services/P2P/P2PSignalling.cpp
  Sdk/Services/P2P/RtcPeer.cpp
  Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.cpp
  Sdk/Services/PlayerDataStorage/PlayerDataStorageMetadata.cpp
  Sdk/Services/Presence/PresenceClient.cpp
  Sdk/Services/Presence/PresenceModification.cpp
  Sdk/Services/Presence/PresenceQueries.cpp
  Sdk/Services/Presence/PresenceReceived.cpp
  Sdk/Services/Sessions/SessionModification.cpp
  Sdk/Services/Sessions/SessionSearch.cpp
  Sdk/Services/Sessions/SessionsClient.cpp
  Sdk/Services/Sessions/SessionsInvites.cpp
  Sdk/Services/Sessions/SessionsNotifications.cpp
  Sdk/Services/Sessions/SessionsOperations.cpp
  Sdk/Services/Storage/StorageMetrics.cpp
  Sdk/Services/TitleStorage/TitleStorageClient.cpp
  Sdk/Services/TitleStorage/TitleStorageDownload.cpp
  Sdk/Services/TitleStorage/TitleStorageMetadata.cpp
  Sdk/Services/TitleStorage/TitleStorageQueries.cpp
  Sdk/Services/TitleStorage/TitleStorageReads.cpp
  Sdk/Services/UserInfo/UserInfoClient.cpp
  Sdk/Services/UserInfo/UserInfoCopies.cpp
  Sdk/WebApi/TAVAuth/TAVAuthWebApi.cpp
)

# The layers whose libraries add compile options (-pthread) precompile the same headers for themselves.
set(TAV_LAYERS_OWN_PCH Audio LibRtc)

# In the sanitized test build these layers compile unoptimised: they are mostly glue around waits on servers, and the
# optimiser and its instrumented code generation took two thirds of the build's time on them. Their own precompiled
# header matches that.
set(TAV_LAYERS_UNOPTIMISED_WHEN_SANITIZED SdkServices SdkWebApi)

# One set of the layers' objects: <Prefix><Name> for every layer with sources (over the precompiled header Pch), their
# objects listed in the variable OutVar. With Seams the set is compiled with TAV_TEST_SEAMS (the tests' and
# benchmarks' copy of the library), without it as the library ships.
function(tav_add_layer_set Prefix Pch Seams OutVar)
  set(names "")
  foreach(entry ${TAV_LAYERS})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
    if(NOT name IN_LIST names)
      list(APPEND names ${name})
      set(sources_${name} "")
    endif()
    list(APPEND sources_${name} ${found})
  endforeach()
  set(objects "")
  set(below "")
  if(TAV_UNITY)
    # The standard headers nearly every library file includes, precompiled once for the layers. Only system headers
    # go in: the layers stay what their own includes say.
    set(headers <array> <atomic> <cmath> <cstdarg> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <limits>
      <memory> <mutex> <new> <string> <string_view> <tuple> <type_traits> <unordered_map> <utility> <vector>)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/LibraryPch.cpp CONTENT "// The precompiled library headers.\n")
    add_library(${Pch} OBJECT ${CMAKE_BINARY_DIR}/pch/LibraryPch.cpp)
    target_link_libraries(${Pch} PUBLIC tav_lib_deps)
    if(Seams)
      target_link_libraries(${Pch} PUBLIC tav_test_seams)
    endif()
    target_precompile_headers(${Pch} PRIVATE ${headers})
  endif()
  foreach(name ${names})
    if(sources_${name})
      set(target ${Prefix}${name})
      add_library(${target} OBJECT ${sources_${name}})
      target_link_libraries(${target} PUBLIC tav_lib_deps)
      if(Seams)
        target_link_libraries(${target} PUBLIC tav_test_seams)
      endif()
      set(unoptimised FALSE)
      if(TAV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug" AND name IN_LIST TAV_LAYERS_UNOPTIMISED_WHEN_SANITIZED)
        set(unoptimised TRUE)
        target_compile_options(${target} PRIVATE -O0)
      endif()
      if(TAV_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        if(name IN_LIST TAV_LAYERS_OWN_PCH OR unoptimised)
          target_precompile_headers(${target} PRIVATE ${headers})
        else()
          target_precompile_headers(${target} REUSE_FROM ${Pch})
        endif()
      endif()
      # The layers below, for usage requirements only: object targets have no link step.
      if(below)
        target_link_libraries(${target} PRIVATE ${below})
      endif()
      list(APPEND objects $<TARGET_OBJECTS:${target}>)
      list(APPEND below ${target})
    endif()
  endforeach()
  set(${OutVar} ${objects} PARENT_SCOPE)
endfunction()

# Makes the layers' objects: TAV_LAYER_OBJECTS (tav_layer_<Name>) for the test and benchmark copies of the library
# and TAV_SHIPPED_LAYER_OBJECTS for libtavsdk.so, which never holds a test seam. A tree without tests and benchmarks
# has one set for both; TAV_LAYER_SET_PREFIXES names the sets' prefixes, for options given to a layer in every set.
function(tav_add_layers)
  if(TAV_BUILD_TESTS OR TAV_BUILD_BENCH)
    tav_add_layer_set(tav_layer_ tav_lib_pch ON objects)
    tav_add_layer_set(tav_shipped_layer_ tav_shipped_lib_pch OFF shipped)
    set(TAV_LAYER_SET_PREFIXES tav_layer_ tav_shipped_layer_ PARENT_SCOPE)
  else()
    tav_add_layer_set(tav_layer_ tav_lib_pch OFF objects)
    set(shipped ${objects})
    set(TAV_LAYER_SET_PREFIXES tav_layer_ PARENT_SCOPE)
  endif()
  set(TAV_LAYER_OBJECTS ${objects} PARENT_SCOPE)
  set(TAV_SHIPPED_LAYER_OBJECTS ${shipped} PARENT_SCOPE)
  # A source outside every layer would silently leave the library: refuse to configure instead.
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/Core/*.cpp ${CMAKE_SOURCE_DIR}/Core/*.c ${CMAKE_SOURCE_DIR}/Net/*.cpp ${CMAKE_SOURCE_DIR}/Sdk/*.cpp
    ${CMAKE_SOURCE_DIR}/LibRtc/*.cpp ${CMAKE_SOURCE_DIR}/Audio/*.cpp)
  foreach(source ${all_sources})
    set(covered FALSE)
    foreach(entry ${TAV_LAYERS})
      string(REPLACE ":" ";" parts "${entry}")
      list(GET parts 1 folder)
      string(FIND "${source}" "${folder}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
        break()
      endif()
    endforeach()
    if(NOT covered)
      message(FATAL_ERROR "${source} is in no layer: add its folder to TAV_LAYERS in cmake/Layers.cmake")
    endif()
  endforeach()
  # A file that left the tree leaves the list too, so that the list stays what it says.
  foreach(source ${TAV_LAYER_UNITY_ALONE})
    if(NOT source IN_LIST all_sources)
      message(FATAL_ERROR "${source} is in TAV_LAYER_UNITY_ALONE (cmake/Layers.cmake) but not in the tree")
    endif()
  endforeach()
  list(TRANSFORM TAV_LAYER_UNITY_ALONE PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
  set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
