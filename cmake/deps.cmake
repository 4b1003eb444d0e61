# Finds every library the project uses (all from Debian packages; see scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# The threads libraries hold the planner's process-wide lock.
find_library(FFTW3F_THREADS_LIB fftw3f_threads REQUIRED)
# Double precision for the Gravik cabinet's minimum-phase design.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
find_library(FFTW3_THREADS_LIB fftw3_threads REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)

# CLAP headers: a full system install wins; otherwise the copy inside dpf-source, with only its clap/ folder
# on the include path.
set(VELQUOR_CLAP_INCLUDE "")
if(EXISTS /usr/include/clap/clap.h)
  set(VELQUOR_CLAP_INCLUDE /usr/include)
elseif(EXISTS /usr/local/include/clap/clap.h)
  set(VELQUOR_CLAP_INCLUDE /usr/local/include)
elseif(EXISTS /usr/share/dpf/distrho/src/clap/entry.h)
  set(VELQUOR_CLAP_INCLUDE ${CMAKE_BINARY_DIR}/clap-include)
  file(MAKE_DIRECTORY ${VELQUOR_CLAP_INCLUDE})
  if(NOT EXISTS ${VELQUOR_CLAP_INCLUDE}/clap)
    file(CREATE_LINK /usr/share/dpf/distrho/src/clap ${VELQUOR_CLAP_INCLUDE}/clap SYMBOLIC)
  endif()
else()
  message(FATAL_ERROR "CLAP headers not found: run scripts/install-deps.sh (package dpf-source)")
endif()
add_library(velquor_clap_headers INTERFACE)
target_include_directories(velquor_clap_headers SYSTEM INTERFACE ${VELQUOR_CLAP_INCLUDE})

# The editor window: Dear ImGui (static, with its OpenGL 3 backend and FreeType builder), X11 (RandR for the
# monitors), GLX.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
find_package(X11 REQUIRED)
if(NOT X11_Xrandr_FOUND)
  message(FATAL_ERROR "the X RandR library is missing (libxrandr-dev)")
endif()
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(Freetype REQUIRED)
