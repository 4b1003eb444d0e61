// The CLAP declarations the shell and the host use. A full CLAP install provides everything; the older
// copy shipped with dpf-source lacks a few extensions, declared here with the layouts of CLAP 1.2 and only
// when missing.
#pragma once

#if __has_include(<clap/clap.h>)
#include <clap/clap.h>
#else
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>
#endif

#include <cstdint>

#if __has_include(<clap/ext/tail.h>)
#include <clap/ext/tail.h>
#else
// The header defines this as a static array, so each translation unit has its own copy: ids must
// be compared by content, as the editor does through string_view, never by address.
static const char CLAP_EXT_TAIL[] = "clap.tail";
// Calls cross a binary boundary, so member order and signatures must stay exactly as in CLAP 1.2;
// moving one would send a caller through the wrong pointer.
typedef struct clap_plugin_tail {
  // The length is in sample frames, and INT32_MAX or more means a tail that never ends.
  uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;
typedef struct clap_host_tail {
  void (*changed)(const clap_host_t* host);
} clap_host_tail_t;
#endif

#if __has_include(<clap/ext/render.h>)
#include <clap/ext/render.h>
#else
static const char CLAP_EXT_RENDER[] = "clap.render";
enum { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };
// A fixed-width integer carries the mode across the interface, as the size of a C enum is up to
// the compiler.
typedef int32_t clap_plugin_render_mode;
typedef struct clap_plugin_render {
  bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  // False means that the mode was not applied.
  bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;
#endif

#if __has_include(<clap/ext/log.h>)
#include <clap/ext/log.h>
#else
static const char CLAP_EXT_LOG[] = "clap.log";
enum {
  CLAP_LOG_DEBUG = 0,
  CLAP_LOG_INFO = 1,
  CLAP_LOG_WARNING = 2,
  CLAP_LOG_ERROR = 3,
  CLAP_LOG_FATAL = 4,
  CLAP_LOG_HOST_MISBEHAVING = 5,
  CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;
typedef struct clap_host_log {
  // The severity is one of the CLAP_LOG values; unlike the posix-fd flags these are plain numbers
  // and are not combined.
  void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;
#endif

#if __has_include(<clap/ext/posix-fd-support.h>)
#include <clap/ext/posix-fd-support.h>
#else
static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
// One bit each, so that they can be combined: READ with ERROR is 1 | 4 = 5.
enum { CLAP_POSIX_FD_READ = 1 << 0, CLAP_POSIX_FD_WRITE = 1 << 1, CLAP_POSIX_FD_ERROR = 1 << 2 };
typedef uint32_t clap_posix_fd_flags_t;
typedef struct clap_plugin_posix_fd_support {
  // The editor's frame timer arrives here when the host offers no usable timer extension: the
  // descriptor is then a timerfd registered for READ.
  void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;
typedef struct clap_host_posix_fd_support {
  bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  // Comes before close(): a descriptor number closed first could be reused while the host still
  // polls it.
  bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;
#endif

// The information factories that CLAP-to-VST3 and CLAP-to-AUv2 wrappers ask for.
#ifndef VELQUOR_HAVE_WRAPPER_INFO_FACTORIES
static const char CLAP_PLUGIN_FACTORY_INFO_VST3[] = "clap.plugin-factory-info-as-vst3/0";
typedef uint8_t clap_vst3_tuid_t[16];
typedef struct clap_plugin_info_as_vst3 {
  const char* vendor;
  // Points to a whole 16-byte array, not to its first byte, so it has to be dereferenced once to
  // reach the bytes.
  const clap_vst3_tuid_t* componentId;
  const char* features;
} clap_plugin_info_as_vst3_t;
typedef struct clap_plugin_factory_as_vst3 {
  const char* vendor;
  const char* vendor_url;
  const char* email_contact;
  // The struct tag is spelled out because the typedef name does not exist until the closing line.
  // The record is returned by pointer and is read-only to the caller, whereas the AUv2 call below
  // fills one that the caller provides.
  const clap_plugin_info_as_vst3_t* (*get_vst3_info)(const struct clap_plugin_factory_as_vst3* factory,
                                                     uint32_t index);
} clap_plugin_factory_as_vst3_t;

static const char CLAP_PLUGIN_FACTORY_INFO_AUV2[] = "clap.plugin-factory-info-as-auv2.draft0";
typedef struct clap_plugin_info_as_auv2 {
  // A four-character code and its terminating zero: "aumu" takes 4 + 1 = 5 bytes.
  char au_type[5];
  char au_subt[5];
} clap_plugin_info_as_auv2_t;
typedef struct clap_plugin_factory_as_auv2 {
  const char* manufacturer_code;
  const char* manufacturer_name;
  bool (*get_auv2_info)(const struct clap_plugin_factory_as_auv2* factory, uint32_t index,
                        clap_plugin_info_as_auv2_t* info);
} clap_plugin_factory_as_auv2_t;
#endif

// The CLAP version every entry and descriptor reports.
inline constexpr clap_version_t kVelquorClapVersion = {1, 2, 10};
