/*
 * Defines the structs, function-pointer tables and constants that a host and a plug-in exchange as
 * raw memory. Control starts at clap_plugin_entry: its get_factory maps a string id to a
 * clap_plugin_factory, whose create_plugin turns a clap_host and a plug-in id into a clap_plugin.
 * Audio, transport and events then reach the plug-in through the clap_process passed to process.
 * Optional features hang off get_extension on both sides, which takes a string id and returns a
 * pointer to that feature's table. Callbacks get the owning object as an argument, so each side
 * finds its own state through plugin_data, host_data or ctx.
 */
#pragma once

// Our declarations of the parts of the CLAP 1.2.7 ABI this code uses: the same names, layouts,
// ids and calling convention as the public ABI, so that any CLAP host loads the module. The
// layout checks at the end fail the build on any drift.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) || defined(__CYGWIN__)
 // Spelled out so that the function pointers below keep this convention even when a 32-bit Windows
 // build changes the compiler's default. On 64-bit Windows the keyword has no effect.
 #define CLAP_ABI __cdecl
 #define CLAP_EXPORT __declspec(dllexport)
#else
 #define CLAP_ABI
 // Keeps the marked symbol in the dynamic symbol table when the build hides symbols by default
 // with -fvisibility=hidden; without it the host could not look the symbol up.
 #define CLAP_EXPORT __attribute__ ((visibility ("default")))
#endif

// C linkage covers the function types as well as the names. Names here must stay unique across the
// program, because namespaces do not separate them.
extern "C"
{
//==============================================================================
typedef uint32_t clap_id;
// All 32 bits set, 4294967295. It stands for "no id", so no port, parameter, configuration or
// timer may use it as a real one.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Sizes in bytes of the char arrays embedded in the info structs, terminating null included, so a
// name holds at most 255 bytes of text. Changing either one moves every field behind such an
// array.
enum : uint32_t
{
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// Filled by position: major 1, minor 2, revision 7.
static constexpr clap_version_t CLAP_VERSION = { 1, 2, 7 };

// Only major counts: 0.26.0 is refused, while 1.0.0, 1.2.7 and 2.0.0 all pass. createPlugin
// applies this to the host's version before it builds an instance.
constexpr bool clap_version_is_compatible (clap_version_t v) noexcept { return v.major >= 1; }

//==============================================================================
typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // Array of string pointers that ends with a null pointer. There is no count field, so a reader
    // walks it until it meets the null.
    const char* const* features;
} clap_plugin_descriptor_t;

// The host's side of the connection, owned by the host. The function pointers take this same
// struct back, which lets the host find its own object through host_data.
typedef struct clap_host
{
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns a pointer to a host table such as clap_host_params, or null when the host lacks that
    // extension, so the result needs a null check and a cast to the type that belongs to the id.
    // Usable from the plug-in's init onwards, not while create_plugin runs.
    const void*(CLAP_ABI* get_extension) (const struct clap_host* host, const char* extension_id);
    // The three requests only ask: the host acts later, by deactivating and reactivating, by
    // resuming process calls, or by calling on_main_thread.
    void(CLAP_ABI* request_restart) (const struct clap_host* host);
    void(CLAP_ABI* request_process) (const struct clap_host* host);
    void(CLAP_ABI* request_callback) (const struct clap_host* host);
} clap_host_t;

// Declared ahead because clap_plugin's process callback takes a pointer to it; the full definition
// needs the event and buffer types further down.
struct clap_process;

// One plug-in instance as the host sees it. The order of calls is init, activate,
// start_processing, any number of process calls, stop_processing, deactivate, destroy; the
// activate and processing pairs may repeat in between.
typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    // Belongs to the plug-in; the host does not interpret it. It leads from this C struct back to
    // the object that implements it.
    void* plugin_data;
    bool(CLAP_ABI* init) (const struct clap_plugin* plugin);
    void(CLAP_ABI* destroy) (const struct clap_plugin* plugin);
    // Fixes the sample rate and the range of block sizes until deactivate. Buffers sized for
    // max_frames_count here need no allocation later in process.
    bool(CLAP_ABI* activate) (const struct clap_plugin* plugin, double sample_rate,
                              uint32_t min_frames_count, uint32_t max_frames_count);
    void(CLAP_ABI* deactivate) (const struct clap_plugin* plugin);
    bool(CLAP_ABI* start_processing) (const struct clap_plugin* plugin);
    void(CLAP_ABI* stop_processing) (const struct clap_plugin* plugin);
    void(CLAP_ABI* reset) (const struct clap_plugin* plugin);
    // Returns one of the CLAP_PROCESS_ values. It is written as int32_t because
    // clap_process_status is declared only further down; both are the same type.
    int32_t(CLAP_ABI* process) (const struct clap_plugin* plugin, const struct clap_process* process);
    const void*(CLAP_ABI* get_extension) (const struct clap_plugin* plugin, const char* id);
    void(CLAP_ABI* on_main_thread) (const struct clap_plugin* plugin);
} clap_plugin_t;

// Ids are compared by content with strcmp, as entryGetFactory does. The array is static, so each
// translation unit has its own copy and equal ids can sit at different addresses.
static constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_factory
{
    uint32_t(CLAP_ABI* get_plugin_count) (const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor) (const struct clap_plugin_factory* factory,
                                                                      uint32_t index);
    // Returns null on failure, for example for an unknown plugin_id or an incompatible host
    // version. On success the instance lives until the host calls its destroy.
    const clap_plugin_t*(CLAP_ABI* create_plugin) (const struct clap_plugin_factory* factory,
                                                   const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

// The struct behind the module's exported clap_entry symbol, and the first thing a host reads.
// get_factory answers null for an id it does not know.
typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool(CLAP_ABI* init) (const char* plugin_path);
    void(CLAP_ABI* deinit) (void);
    const void*(CLAP_ABI* get_factory) (const char* factory_id);
} clap_plugin_entry_t;

//==============================================================================
// Events
static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits for the header's flags field, combined with a bitwise or.
enum : uint32_t
{
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// The underlying type is uint16_t to match the header's type field. The numbers have meaning only
// when space_id is CLAP_CORE_EVENT_SPACE_ID; another space can reuse them.
enum : uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Common prefix of every event. Check space_id and type first, then cast the header pointer to the
// full event struct; this works because header is the first member of each.
typedef struct clap_event_header
{
    // Size in bytes of the whole event, header included: 56 for a clap_event_param_value and 20
    // for a clap_event_param_gesture on x86-64. A reader can skip or copy an event it does not
    // know by this size.
    uint32_t size;
    // Offset in frames from the start of the current block. In a block of 512 frames the last
    // position is 511.
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave out in clap_param_info, handed back to spare a lookup by id. It
    // may be null, so param_id has to remain a sufficient key.
    void* cookie;
    // Together with port_index, channel and key this picks the target notes. A value of -1 matches
    // anything, so -1 in all four addresses the parameter as a whole.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// Marks the begin or end of a user's grab of a control. Both share this struct and differ only in
// header.type, and the value changes are pushed between them.
typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
// Fixed point with 31 fractional bits: 1.5 beats is stored as 3221225472, and dividing by the
// factor gives 1.5 again. The LL suffix matters, since shifting a 32-bit int 1 by 31 does not give
// a positive value.
static constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

// The HAS_ bits say which transport fields carry data, the others give the playback state. Flags
// of 17 (1 + 16) mean a valid tempo while playing, with no valid song position or time signature.
enum : uint32_t
{
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    // Tempo change per sample, which applies until the next transport event.
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// Read-only list for one block, walked with get from 0 to size minus 1 and sorted by header.time.
// That order lets process split the block at each event in a single pass.
typedef struct clap_input_events
{
    void* ctx;
    uint32_t(CLAP_ABI* size) (const struct clap_input_events* list);
    const clap_event_header_t*(CLAP_ABI* get) (const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events
{
    void* ctx;
    // Returns false when the host could not take the event, so the caller must not assume
    // delivery. Events are to be pushed in order of time.
    bool(CLAP_ABI* try_push) (const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

//==============================================================================
// Processing
enum : int32_t
{
    // Error is 0, so a status left at zero reports a failure rather than success.
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_audio_buffer
{
    // One pointer per channel, each to frames_count samples: data32[1][0] is the first sample of
    // the second channel. A buffer uses either data32 or data64, so check which one is set before
    // reading.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n set says that channel n holds one value throughout the block: a mask of 3 marks
    // channels 0 and 1. It is a hint, and the samples must be filled in even when the bit is set.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef struct clap_process
{
    int64_t steady_time;
    uint32_t frames_count;
    // May be null when the host has no transport, as with a free-running host, so test it before
    // reading.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

//==============================================================================
// audio-ports
static constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static constexpr const char CLAP_PORT_MONO[] = "mono";
static constexpr const char CLAP_PORT_STEREO[] = "stereo";

enum : uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// A changed name can be announced while the plug-in is active; the other changes need it
// deactivated first, since the host may hold buffers laid out for the old ports.
enum : uint32_t
{
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the port in the other direction that may share this port's buffer, or CLAP_INVALID_ID
    // if there is none. With a shared buffer, writing an output sample overwrites the input sample
    // at that place.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    uint32_t(CLAP_ABI* count) (const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

typedef struct clap_host_audio_ports
{
    bool(CLAP_ABI* is_rescan_flag_supported) (const clap_host_t* host, uint32_t flag);
    void(CLAP_ABI* rescan) (const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

//==============================================================================
// audio-ports-config
static constexpr const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

typedef struct clap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config
{
    uint32_t(CLAP_ABI* count) (const clap_plugin_t* plugin);
    bool(CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    // Takes the id from clap_audio_ports_config, not the index used by get. The plug-in must be
    // deactivated, because the port layout changes.
    bool(CLAP_ABI* select) (const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

typedef struct clap_host_audio_ports_config
{
    void(CLAP_ABI* rescan) (const clap_host_t* host);
} clap_host_audio_ports_config_t;

//==============================================================================
// params
static constexpr const char CLAP_EXT_PARAMS[] = "clap.params";

enum : uint32_t
{
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    // Bit 16 has the value 65536, so these flags do not fit in 16 bits. An enum parameter has to
    // carry CLAP_PARAM_IS_STEPPED as well.
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

enum : uint32_t
{
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    // Covers changes that void the host's whole picture of the parameters, such as added or
    // removed ones, and needs a deactivated plug-in.
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

enum : uint32_t
{
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_param_info
{
    // Must stay the same for a given parameter across sessions, because hosts store automation
    // under it; the index passed to get_info may change.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t(CLAP_ABI* count) (const clap_plugin_t* plugin);
    // This call takes an index below count; the three after it take the parameter's id. Mixing
    // them up compiles, since both are uint32_t.
    bool(CLAP_ABI* get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool(CLAP_ABI* get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool(CLAP_ABI* value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value,
                                   char* out_buffer, uint32_t out_buffer_capacity);
    bool(CLAP_ABI* text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                   double* out_value);
    // Carries parameter events both ways when process is not running. It must not run at the same
    // time as process, so both can share the same event handling.
    void(CLAP_ABI* flush) (const clap_plugin_t* plugin, const clap_input_events_t* in,
                           const clap_output_events_t* out);
} clap_plugin_params_t;

typedef struct clap_host_params
{
    void(CLAP_ABI* rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
    void(CLAP_ABI* clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void(CLAP_ABI* request_flush) (const clap_host_t* host);
} clap_host_params_t;

//==============================================================================
// state
static constexpr const char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_istream
{
    void* ctx;
    // Returns the number of bytes read, 0 at the end of the stream or a negative value on error.
    // It may deliver less than asked, so a reader loops: 1000 bytes can arrive as 600, 400 and
    // then 0.
    int64_t(CLAP_ABI* read) (const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream
{
    void* ctx;
    // Can also accept less than size. The caller goes on from the returned count and treats a
    // negative result as failure.
    int64_t(CLAP_ABI* write) (const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state
{
    bool(CLAP_ABI* save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAP_ABI* load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    void(CLAP_ABI* mark_dirty) (const clap_host_t* host);
} clap_host_state_t;

//==============================================================================
// latency, tail
static constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
static constexpr const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_latency
{
    uint32_t(CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    void(CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_latency_t;

typedef struct clap_plugin_tail
{
    // Length in samples; a value of INT32_MAX or more means the tail never ends.
    uint32_t(CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    void(CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_tail_t;

//==============================================================================
// render: whether the host renders in real time or offline
static constexpr const char CLAP_EXT_RENDER[] = "clap.render";

typedef int32_t clap_plugin_render_mode;
enum : int32_t
{
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};

typedef struct clap_plugin_render
{
    bool(CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);
    bool(CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

//==============================================================================
// gui
static constexpr const char CLAP_EXT_GUI[] = "clap.gui";
static constexpr const char CLAP_WINDOW_API_X11[] = "x11";
static constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";

// api names the union member that is valid and is compared by content: "x11" selects x11, "win32"
// selects win32.
typedef struct clap_window
{
    const char* api;
    union
    {
        void* cocoa;
        // An X11 window id, not a pointer. unsigned long has 8 bytes on 64-bit Linux and 4 on
        // Win64, but the pointers beside it keep the union at 8 on both.
        unsigned long x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui
{
    bool(CLAP_ABI* is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool(CLAP_ABI* get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Has to succeed before the sizing, parenting and show calls; destroy ends that span. An
    // embedded window then gets its parent from set_parent, a floating one its owner from
    // set_transient.
    bool(CLAP_ABI* create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void(CLAP_ABI* destroy) (const clap_plugin_t* plugin);
    bool(CLAP_ABI* set_scale) (const clap_plugin_t* plugin, double scale);
    bool(CLAP_ABI* get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* can_resize) (const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Rewrites width and height to the nearest size the plug-in can use without resizing anything;
    // set_size does the resizing.
    bool(CLAP_ABI* adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool(CLAP_ABI* set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool(CLAP_ABI* set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void(CLAP_ABI* suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool(CLAP_ABI* show) (const clap_plugin_t* plugin);
    bool(CLAP_ABI* hide) (const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void(CLAP_ABI* resize_hints_changed) (const clap_host_t* host);
    bool(CLAP_ABI* request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool(CLAP_ABI* request_show) (const clap_host_t* host);
    bool(CLAP_ABI* request_hide) (const clap_host_t* host);
    // With was_destroyed true, the host still has to call the plug-in's gui destroy to acknowledge
    // it.
    void(CLAP_ABI* closed) (const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

//==============================================================================
// timer-support, posix-fd-support, log
static constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
static constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
static constexpr const char CLAP_EXT_LOG[] = "clap.log";

typedef struct clap_plugin_timer_support
{
    void(CLAP_ABI* on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    // The host chooses the id and writes it to timer_id; on_timer receives it, and
    // unregister_timer needs it. The host may adjust the period, so measure elapsed time instead
    // of counting ticks.
    bool(CLAP_ABI* register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool(CLAP_ABI* unregister_timer) (const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

enum : uint32_t
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    void(CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    bool(CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

enum : int32_t
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    void(CLAP_ABI* log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;
} // extern "C"

//==============================================================================
// Layout checks for x86-64 Linux and Win64 (identical there).
#if defined(__x86_64__) || defined(_M_X64)
static_assert (sizeof (clap_version_t) == 12 && alignof (clap_version_t) == 4);
// The 12-byte version leaves 4 bytes of padding before the first 8-byte pointer, hence init at 16.
// Three pointers follow: 16 + 3 * 8 = 40.
static_assert (sizeof (clap_plugin_entry_t) == 40 && offsetof (clap_plugin_entry_t, init) == 16
               && offsetof (clap_plugin_entry_t, get_factory) == 32);
static_assert (sizeof (clap_plugin_descriptor_t) == 88 && offsetof (clap_plugin_descriptor_t, id) == 16
               && offsetof (clap_plugin_descriptor_t, description) == 72
               && offsetof (clap_plugin_descriptor_t, features) == 80);
static_assert (sizeof (clap_host_t) == 88 && offsetof (clap_host_t, host_data) == 16
               && offsetof (clap_host_t, get_extension) == 56 && offsetof (clap_host_t, request_callback) == 80);
// Twelve pointers of 8 bytes. desc and plugin_data take the first 16, and process is the eighth
// callback: 16 + 7 * 8 = 72.
static_assert (sizeof (clap_plugin_t) == 96 && offsetof (clap_plugin_t, init) == 16
               && offsetof (clap_plugin_t, process) == 72 && offsetof (clap_plugin_t, on_main_thread) == 88);
static_assert (sizeof (clap_plugin_factory_t) == 24);
static_assert (sizeof (clap_process_t) == 64 && offsetof (clap_process_t, frames_count) == 8
               && offsetof (clap_process_t, transport) == 16 && offsetof (clap_process_t, audio_inputs_count) == 40
               && offsetof (clap_process_t, audio_outputs_count) == 44 && offsetof (clap_process_t, in_events) == 48
               && offsetof (clap_process_t, out_events) == 56);
static_assert (sizeof (clap_audio_buffer_t) == 32 && offsetof (clap_audio_buffer_t, channel_count) == 16
               && offsetof (clap_audio_buffer_t, latency) == 20 && offsetof (clap_audio_buffer_t, constant_mask) == 24);
static_assert (sizeof (clap_input_events_t) == 24 && sizeof (clap_output_events_t) == 16);
static_assert (sizeof (clap_event_header_t) == 16 && alignof (clap_event_header_t) == 4
               && offsetof (clap_event_header_t, space_id) == 8 && offsetof (clap_event_header_t, type) == 10
               && offsetof (clap_event_header_t, flags) == 12);
// param_id ends at 20 and cookie needs alignment 8, so it starts at 24. key ends at 42 and value
// moves up to 48, which gives 56 in all.
static_assert (sizeof (clap_event_param_value_t) == 56 && offsetof (clap_event_param_value_t, param_id) == 16
               && offsetof (clap_event_param_value_t, cookie) == 24 && offsetof (clap_event_param_value_t, note_id) == 32
               && offsetof (clap_event_param_value_t, port_index) == 36 && offsetof (clap_event_param_value_t, channel) == 38
               && offsetof (clap_event_param_value_t, key) == 40 && offsetof (clap_event_param_value_t, value) == 48);
static_assert (sizeof (clap_event_param_gesture_t) == 20 && alignof (clap_event_param_gesture_t) == 4);
static_assert (sizeof (clap_event_transport_t) == 104 && offsetof (clap_event_transport_t, flags) == 16
               && offsetof (clap_event_transport_t, song_pos_beats) == 24 && offsetof (clap_event_transport_t, tempo) == 40
               && offsetof (clap_event_transport_t, loop_start_beats) == 56 && offsetof (clap_event_transport_t, bar_start) == 88
               && offsetof (clap_event_transport_t, bar_number) == 96 && offsetof (clap_event_transport_t, tsig_num) == 100
               && offsetof (clap_event_transport_t, tsig_denom) == 102);
// The name runs from 4 to 260. in_place_pair ends at 284, and tail padding rounds the struct up to
// 288, a multiple of its 8-byte alignment.
static_assert (sizeof (clap_audio_port_info_t) == 288 && offsetof (clap_audio_port_info_t, name) == 4
               && offsetof (clap_audio_port_info_t, flags) == 260 && offsetof (clap_audio_port_info_t, channel_count) == 264
               && offsetof (clap_audio_port_info_t, port_type) == 272 && offsetof (clap_audio_port_info_t, in_place_pair) == 280);
// Each bool takes one byte plus three of padding before the next uint32_t: 268 to 272 for the
// input side, 288 to 292 for the output side.
static_assert (sizeof (clap_audio_ports_config_t) == 304 && offsetof (clap_audio_ports_config_t, input_port_count) == 260
               && offsetof (clap_audio_ports_config_t, has_main_input) == 268
               && offsetof (clap_audio_ports_config_t, main_input_channel_count) == 272
               && offsetof (clap_audio_ports_config_t, main_input_port_type) == 280
               && offsetof (clap_audio_ports_config_t, has_main_output) == 288
               && offsetof (clap_audio_ports_config_t, main_output_channel_count) == 292
               && offsetof (clap_audio_ports_config_t, main_output_port_type) == 296);
// 16 bytes of id, flags and cookie, then 256 for name and 1024 for module: 16 + 256 + 1024 = 1296,
// where the three doubles begin.
static_assert (sizeof (clap_param_info_t) == 1320 && offsetof (clap_param_info_t, cookie) == 8
               && offsetof (clap_param_info_t, name) == 16 && offsetof (clap_param_info_t, module) == 272
               && offsetof (clap_param_info_t, min_value) == 1296 && offsetof (clap_param_info_t, default_value) == 1312);
static_assert (sizeof (clap_window_t) == 16 && sizeof (clap_gui_resize_hints_t) == 12
               && offsetof (clap_gui_resize_hints_t, aspect_ratio_width) == 4);
// Tables made only of function pointers are checked by size, 8 bytes an entry: 15 in
// clap_plugin_gui make 120. This catches a missing or extra entry but not two swapped ones, so
// their order needs care when editing.
static_assert (sizeof (clap_plugin_audio_ports_t) == 16 && sizeof (clap_plugin_audio_ports_config_t) == 24
               && sizeof (clap_plugin_params_t) == 48 && sizeof (clap_host_params_t) == 24
               && sizeof (clap_plugin_state_t) == 16 && sizeof (clap_istream_t) == 16 && sizeof (clap_ostream_t) == 16
               && sizeof (clap_plugin_gui_t) == 120 && sizeof (clap_host_gui_t) == 40
               && sizeof (clap_host_timer_support_t) == 16 && sizeof (clap_host_posix_fd_support_t) == 24
               && sizeof (clap_plugin_latency_t) == 8 && sizeof (clap_plugin_tail_t) == 8
               && sizeof (clap_plugin_render_t) == 16 && sizeof (clap_plugin_render_mode) == 4);
#endif
