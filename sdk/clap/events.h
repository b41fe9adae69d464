#pragma once

/*
 * Events exchanged during process and params flush. Every event starts with
 * a header whose size covers the whole event, so a reader can skip types it
 * does not know. Events in a list are ordered by time.
 */

#include "clap/fixedpoint.h"
#include "clap/id.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_event_header {
   uint32_t size;     /* bytes of the whole event, header included */
   uint32_t time;     /* sample offset within the current block */
   uint16_t space_id; /* CLAP_CORE_EVENT_SPACE_ID for the types below */
   uint16_t type;     /* CLAP_EVENT_* */
   uint32_t flags;    /* clap_event_flags */
} clap_event_header_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_header_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_header_t, size) == 0);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_header_t, time) == 4);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_header_t, space_id) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_header_t, type) == 10);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_header_t, flags) == 12);

/* The space of the event types declared in this file. */
static const CLAP_CONSTEXPR uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags {
   /* Caused by a live performance rather than playback. */
   CLAP_EVENT_IS_LIVE = 1 << 0,

   /* The host should not record this event (e.g. a plug-in's own UI feedback). */
   CLAP_EVENT_DONT_RECORD = 1 << 1,
};

/* Event types of the core space. */
enum {
   CLAP_EVENT_NOTE_ON = 0,
   CLAP_EVENT_NOTE_OFF = 1,
   CLAP_EVENT_NOTE_CHOKE = 2,
   CLAP_EVENT_NOTE_END = 3, /* plug-in to host: a voice finished */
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

/* Note on, off, choke and end. -1 in an address field means "any". */
typedef struct clap_event_note {
   clap_event_header_t header;

   int32_t note_id;    /* host-assigned, or -1 */
   int16_t port_index; /* note port, or -1 */
   int16_t channel;    /* 0..15, or -1 */
   int16_t key;        /* 0..127, or -1 */
   double  velocity;   /* 0..1 */
} clap_event_note_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_note_t) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_t, note_id) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_t, port_index) == 20);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_t, channel) == 22);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_t, key) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_t, velocity) == 32);

/* Which per-note expression a note-expression event changes. */
enum {
   CLAP_NOTE_EXPRESSION_VOLUME = 0,     /* linear gain, 0 < x <= 4 */
   CLAP_NOTE_EXPRESSION_PAN = 1,        /* 0 left .. 1 right */
   CLAP_NOTE_EXPRESSION_TUNING = 2,     /* semitones, -120..120 */
   CLAP_NOTE_EXPRESSION_VIBRATO = 3,    /* 0..1 */
   CLAP_NOTE_EXPRESSION_EXPRESSION = 4, /* 0..1 */
   CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5, /* 0..1 */
   CLAP_NOTE_EXPRESSION_PRESSURE = 6,   /* 0..1 */
};

typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression {
   clap_event_header_t header;

   clap_note_expression expression_id;

   int32_t note_id;
   int16_t port_index;
   int16_t channel;
   int16_t key;

   double value;
} clap_event_note_expression_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_note_expression_t) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_expression_t, expression_id) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_expression_t, note_id) == 20);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_expression_t, key) == 28);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_note_expression_t, value) == 32);

/* A new plain value for a parameter, possibly for one note address only. */
typedef struct clap_event_param_value {
   clap_event_header_t header;

   clap_id param_id;
   void   *cookie; /* the cookie from clap_param_info, or null */

   int32_t note_id; /* -1 unless the value targets a note */
   int16_t port_index;
   int16_t channel;
   int16_t key;

   double value;
} clap_event_param_value_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_param_value_t) == 56);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, param_id) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, cookie) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, note_id) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, port_index) == 36);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, channel) == 38);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, key) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, value) == 48);

/* A modulation offset added on top of the parameter's value; does not change the value itself. */
typedef struct clap_event_param_mod {
   clap_event_header_t header;

   clap_id param_id;
   void   *cookie;

   int32_t note_id;
   int16_t port_index;
   int16_t channel;
   int16_t key;

   double amount; /* in plain-value units */
} clap_event_param_mod_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_param_mod_t) == 56);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_mod_t, param_id) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_mod_t, cookie) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_mod_t, note_id) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_mod_t, key) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_mod_t, amount) == 48);

/* Start or end of a user's edit of a parameter (begin/end gesture). */
typedef struct clap_event_param_gesture {
   clap_event_header_t header;

   clap_id param_id;
} clap_event_param_gesture_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_param_gesture_t) == 20);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_gesture_t, param_id) == 16);

/* Which fields of a transport event are meaningful, and the play state. */
enum clap_transport_flags {
   CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
   CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
   CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
   CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
   CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
   CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
   CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
   CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

/* The host's timeline state, at the start of the block or at the event's time. */
typedef struct clap_event_transport {
   clap_event_header_t header;

   uint32_t flags; /* clap_transport_flags */

   clap_beattime song_pos_beats;
   clap_sectime  song_pos_seconds;

   double tempo;     /* beats per minute */
   double tempo_inc; /* per-sample tempo change until the next transport event */

   clap_beattime loop_start_beats;
   clap_beattime loop_end_beats;
   clap_sectime  loop_start_seconds;
   clap_sectime  loop_end_seconds;

   clap_beattime bar_start;  /* position of the current bar's start */
   int32_t       bar_number; /* counted from 0 at song position 0 */

   uint16_t tsig_num;
   uint16_t tsig_denom;
} clap_event_transport_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_transport_t) == 104);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, flags) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, song_pos_beats) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, song_pos_seconds) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, tempo) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, tempo_inc) == 48);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, loop_start_beats) == 56);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, loop_end_beats) == 64);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, loop_start_seconds) == 72);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, loop_end_seconds) == 80);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, bar_start) == 88);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, bar_number) == 96);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, tsig_num) == 100);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_transport_t, tsig_denom) == 102);

/* A raw MIDI 1.0 channel message. */
typedef struct clap_event_midi {
   clap_event_header_t header;

   uint16_t port_index;
   uint8_t  data[3];
} clap_event_midi_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_midi_t) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi_t, port_index) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi_t, data) == 18);

/* A system-exclusive message; the buffer only lives as long as the event list. */
typedef struct clap_event_midi_sysex {
   clap_event_header_t header;

   uint16_t       port_index;
   const uint8_t *buffer;
   uint32_t       size;
} clap_event_midi_sysex_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_midi_sysex_t) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi_sysex_t, port_index) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi_sysex_t, buffer) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi_sysex_t, size) == 32);

/* A raw MIDI 2.0 universal packet. */
typedef struct clap_event_midi2 {
   clap_event_header_t header;

   uint16_t port_index;
   uint32_t data[4];
} clap_event_midi2_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_event_midi2_t) == 36);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi2_t, port_index) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_event_midi2_t, data) == 20);

/* Events the host delivers, sorted by time. */
typedef struct clap_input_events {
   void *ctx; /* the list owner's own */

   uint32_t(CLAP_ABI *size)(const struct clap_input_events *list);

   /* Borrowed; valid until the call that handed out the list returns. */
   const clap_event_header_t *(CLAP_ABI *get)(const struct clap_input_events *list, uint32_t index);
} clap_input_events_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_input_events_t) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_input_events_t, size) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_input_events_t, get) == 16);

/* Where a plug-in sends its events; the list copies each one. */
typedef struct clap_output_events {
   void *ctx; /* the list owner's own */

   /* False when the event could not be queued. */
   bool(CLAP_ABI *try_push)(const struct clap_output_events *list,
                            const clap_event_header_t       *event);
} clap_output_events_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_output_events_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_output_events_t, try_push) == 8);

#ifdef __cplusplus
}
#endif
