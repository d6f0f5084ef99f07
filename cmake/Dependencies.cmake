# Finds every third-party library. A missing one stops the configure step with
# its name and the Debian package that provides it.
find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  message(FATAL_ERROR "Missing dependency: pkg-config (Debian package pkg-config). Run scripts/install-deps.sh")
endif()
find_package(Threads REQUIRED)

# tav_pkg(<target suffix> <pkg-config module> <Debian package>)
function(tav_pkg name module debian)
  pkg_check_modules(TAVDEP_${name} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT TAVDEP_${name}_FOUND)
    message(FATAL_ERROR "Missing dependency: ${module} (Debian package ${debian}). Run scripts/install-deps.sh")
  endif()
  add_library(tav::${name} ALIAS PkgConfig::TAVDEP_${name})
endfunction()

tav_pkg(openssl      openssl         libssl-dev)
tav_pkg(curl         libcurl         libcurl4-openssl-dev)
tav_pkg(websockets   libwebsockets   libwebsockets-dev)
tav_pkg(zlib         zlib            zlib1g-dev)
tav_pkg(opus         opus            libopus-dev)
tav_pkg(rapidjson    RapidJSON       rapidjson-dev)
# RapidJSON's asserts stop the process in debug builds, and one of them (a lone surrogate escape decoded into
# UTF-16) is reachable from input text. Every build treats them alike: the unit is kept and parsing goes on.
set_property(TARGET PkgConfig::TAVDEP_rapidjson APPEND PROPERTY
  INTERFACE_COMPILE_DEFINITIONS "RAPIDJSON_ASSERT=(void)")
tav_pkg(flatbuffers  flatbuffers     libflatbuffers-dev)
tav_pkg(lz4          liblz4          liblz4-dev)
tav_pkg(samplerate   samplerate      libsamplerate0-dev)
tav_pkg(rtaudio      rtaudio         librtaudio-dev)
# ALSA itself, only for its error handler: its messages go to the audio log instead of stderr.
tav_pkg(alsa         alsa            libasound2-dev)
# Audio endpoints and their events on a PulseAudio server.
tav_pkg(pulse        libpulse        libpulse-dev)
tav_pkg(srtp2        libsrtp2        libsrtp2-dev)
# The conference audio's capture processing: echo cancellation, noise suppression, gain control, high-pass filter.
tav_pkg(webrtc_apm   webrtc-audio-processing libwebrtc-audio-processing-dev)
tav_pkg(absl_hash    "absl_hash absl_flat_hash_map absl_base" libabsl-dev)
tav_pkg(absl_city    absl_city       libabsl-dev)
# The WebRTC layer: ICE on libnice (with its GLib) and SCTP over DTLS on usrsctp.
tav_pkg(nice         nice            libnice-dev)
tav_pkg(usrsctp      usrsctp         libusrsctp-dev)

find_package(mimalloc CONFIG QUIET)
if(NOT mimalloc_FOUND)
  message(FATAL_ERROR "Missing dependency: mimalloc (Debian package libmimalloc-dev). Run scripts/install-deps.sh")
endif()

if(TAV_BUILD_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "Missing dependency: GoogleTest (Debian packages libgtest-dev libgmock-dev). Run scripts/install-deps.sh")
  endif()
  tav_pkg(icu "icu-uc icu-i18n" libicu-dev)
endif()
if(TAV_BUILD_BENCH)
  find_package(benchmark CONFIG QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Missing dependency: Google Benchmark (Debian package libbenchmark-dev). Run scripts/install-deps.sh")
  endif()
endif()
