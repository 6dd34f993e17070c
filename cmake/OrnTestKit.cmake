# The pieces that several test programs (and benchmarks) share: fixtures, peers, graph filters, media makers
# and leak suppressions. Each is compiled once per build, as an object library, and every program that
# lists it among its LIBS links its objects, exactly as if it listed the source itself: some pieces are
# reached by no symbol (a global test environment, the leak checker's suppressions), so an archive would
# drop them. Only what a built program lists gets compiled.
find_package(GTest REQUIRED)

# orn_test_kit(NAME <name> SOURCES ... LIBS ... [FOLDERS]): one piece. LIBS bring the headers it includes
# (and are linked by the programs that list it); FOLDERS gives it the build-folder macros of
# orn_test_folders, whose programs also link the piece that answers them (orn_kit_build_folders).
function(orn_test_kit)
  cmake_parse_arguments(K "FOLDERS" "NAME" "SOURCES;LIBS" ${ARGN})
  if(K_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orn_test_kit(${K_NAME}): unknown arguments ${K_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${K_NAME} OBJECT EXCLUDE_FROM_ALL ${K_SOURCES})
  target_include_directories(${K_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${K_NAME} PUBLIC ${K_LIBS})
  if(K_FOLDERS)
    orn_test_folder_macros(${K_NAME})
  endif()
endfunction()

set(ORN_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
find_program(ORN_KIT_FFPROBE ffprobe REQUIRED)
pkg_check_modules(ORN_KIT_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil)

# Where the build's programs and the source tree's files are (orn_test_folders links it).
orn_test_kit(NAME orn_kit_build_folders SOURCES ${ORN_TESTS_DIR}/support/BuildFolders.cpp)

# A private X server for the whole test program, and what talks to it.
orn_test_kit(NAME orn_kit_xvfb SOURCES ${ORN_TESTS_DIR}/platform/ui/XvfbFixture.cpp LIBS GTest::gtest)
orn_test_kit(NAME orn_kit_screen_capture SOURCES ${ORN_TESTS_DIR}/ornvis/ui/ScreenCapture.cpp)
orn_test_kit(NAME orn_kit_display_client SOURCES ${ORN_TESTS_DIR}/ornvis/ui/DisplayClient.cpp
             LIBS GTest::gtest OpenCV::core OpenCV::imgcodecs FOLDERS)
if(TARGET ornplatform_wx)
  orn_test_kit(NAME orn_kit_wx_loop SOURCES ${ORN_TESTS_DIR}/platform/ui/WxTestLoop.cpp LIBS ornplatform_wx)
endif()

# A virtual camera device that only takes the frames, for the programs that look at what reaches the camera.
orn_test_kit(NAME orn_kit_quiet_camera SOURCES ${ORN_TESTS_DIR}/support/QuietCamera.cpp LIBS ornplatform)

# The running program and the virtual camera's peers.
orn_test_kit(NAME orn_kit_ornvis_process SOURCES ${ORN_TESTS_DIR}/ornvis/ui/OrnvisProcess.cpp LIBS ornplatform
             FOLDERS)
orn_test_kit(NAME orn_kit_program_probes SOURCES ${ORN_TESTS_DIR}/ornvis/ui/ProgramProbes.cpp
             LIBS ornvcam GTest::gtest OpenCV::core OpenCV::imgcodecs FOLDERS)
orn_test_kit(NAME orn_kit_vcam_cli SOURCES ${ORN_TESTS_DIR}/outside/vcam/VcamCli.cpp FOLDERS)
orn_test_kit(NAME orn_kit_vcam_peers SOURCES ${ORN_TESTS_DIR}/outside/vcam/VcamPeers.cpp)
orn_test_kit(NAME orn_kit_v4l2_fake_camera SOURCES ${ORN_TESTS_DIR}/platform/devices/V4l2FakeCamera.cpp
             LIBS ornplatform)

# A private PulseAudio server and the tones played through it.
orn_test_kit(NAME orn_kit_pulse_daemon SOURCES ${ORN_TESTS_DIR}/support/PulseDaemon.cpp FOLDERS)
orn_test_kit(NAME orn_kit_pulse_tones SOURCES ${ORN_TESTS_DIR}/platform/devices/PulseToneTools.cpp)

# The graph kit's filters, and the main road set up through the frame tap.
set(ORN_DSHOW_KIT_DIR ${ORN_TESTS_DIR}/platform/dshow/kit)
orn_test_kit(NAME orn_kit_test_source SOURCES ${ORN_DSHOW_KIT_DIR}/TestSource.cpp LIBS ornplatform)
orn_test_kit(NAME orn_kit_recording_sink SOURCES ${ORN_DSHOW_KIT_DIR}/RecordingSink.cpp LIBS ornplatform)
orn_test_kit(NAME orn_kit_pass_through SOURCES ${ORN_DSHOW_KIT_DIR}/PassThroughTransform.cpp LIBS ornplatform)
orn_test_kit(NAME orn_kit_picture_source SOURCES ${ORN_DSHOW_KIT_DIR}/PictureSource.cpp LIBS ornplatform)
orn_test_kit(NAME orn_kit_framecatch_road SOURCES ${ORN_TESTS_DIR}/filters/framecatch/FramecatchRoad.cpp
             LIBS ornengine GTest::gtest)

# The streaming library's host, the media it is fed and read back with, and the RTMP server it sends to.
set(ORN_BROADCAST_KIT_DIR ${ORN_TESTS_DIR}/broadcast)
orn_test_kit(NAME orn_kit_broadcast_host SOURCES ${ORN_BROADCAST_KIT_DIR}/BroadcastHost.cpp LIBS ornplatform)
orn_test_kit(NAME orn_kit_stderr_capture SOURCES ${ORN_BROADCAST_KIT_DIR}/StderrCapture.cpp)
orn_test_kit(NAME orn_kit_synthetic_media SOURCES ${ORN_BROADCAST_KIT_DIR}/SyntheticMedia.cpp)
orn_test_kit(NAME orn_kit_media_probe SOURCES ${ORN_BROADCAST_KIT_DIR}/MediaProbe.cpp
             LIBS PkgConfig::ORN_KIT_FFMPEG)
target_compile_definitions(orn_kit_media_probe PRIVATE FFPROBE_PATH="${ORN_KIT_FFPROBE}")
orn_test_kit(NAME orn_kit_rtmp_server SOURCES ${ORN_BROADCAST_KIT_DIR}/NginxRtmpServer.cpp)
orn_test_kit(NAME orn_kit_broadcast_leaks SOURCES ${ORN_BROADCAST_KIT_DIR}/LeakSuppressions.cpp)

# The splitter's media files, its graphs, and fontconfig's leak suppression.
orn_test_kit(NAME orn_kit_media_fixtures SOURCES ${ORN_TESTS_DIR}/splitter/MediaFixtures.cpp
             LIBS GTest::gtest PkgConfig::ORN_KIT_FFMPEG)
orn_test_kit(NAME orn_kit_splitter_graph SOURCES ${ORN_TESTS_DIR}/splitter/SplitterGraphKit.cpp
             LIBS ornsplitter_core)
orn_test_kit(NAME orn_kit_fontconfig_leaks SOURCES ${ORN_TESTS_DIR}/splitter/FontconfigLeakSuppressions.cpp)
# Transport streams made by rewriting the ones ffmpeg writes: a shared PID and a stereoscopic pair.
orn_test_kit(NAME orn_kit_ts_rewrites
             SOURCES ${ORN_TESTS_DIR}/splitter/TsSharedPid.cpp ${ORN_TESTS_DIR}/splitter/StereoViews.cpp
             LIBS GTest::gtest PkgConfig::ORN_KIT_FFMPEG)
