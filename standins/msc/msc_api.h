#pragma once

/* The C functions of the speech library ("msc.dll") that Vokalin calls by
 * exported name. Written from what the program passes and relies on.
 *
 * Texts are zero-terminated byte strings; the text handed to QTTSTextPut is in
 * the session's text_encoding. Audio is raw 16-bit mono PCM, 16000 samples per
 * second, little-endian. Once loaded, the library must stay loaded until the
 * process ends (its synthesis thread lives that long). */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define MSC_API __declspec(dllexport)
#else
#define MSC_API __attribute__((visibility("default")))
#endif

/* Result and error codes. 0 is success everywhere. */
enum {
    MSC_OK = 0,
    MSC_ERROR_NOT_LOGGED_IN = 21001,
    MSC_ERROR_INVALID_PARAMETER = 21002,
    MSC_ERROR_INVALID_SESSION = 21003,
    MSC_ERROR_UNKNOWN_VOICE = 21004,
    MSC_ERROR_UNKNOWN_ENCODING = 21005,
    MSC_ERROR_NO_TEXT = 21006,
    MSC_ERROR_TEXT_TOO_LONG = 21007,
    MSC_ERROR_BUSY = 21008,
    MSC_ERROR_ENGINE = 21009,
    MSC_ERROR_QUOTA = 21010,
    MSC_ERROR_NO_READING = 21011, /* the Chinese reading data are missing or damaged */
    /* recognition */
    MSC_ERROR_UNSUPPORTED_LANGUAGE = 21020, /* no recognizer for the language (only en_us) */
    MSC_ERROR_NO_MODEL = 21021,             /* the en_us model is not installed */
    MSC_ERROR_AUDIO_AFTER_END = 21022,      /* audio written after the last chunk */
    MSC_ERROR_AUDIO_TOO_LONG = 21023        /* more than MSC_RECOGNITION_AUDIO_LIMIT_S */
};

/* Synthesis status reported by QTTSAudioGet. */
enum { MSC_TTS_AUDIO_FOLLOWS = 1, MSC_TTS_AUDIO_END = 2 };

/* Longest text QTTSTextPut accepts, in bytes. */
#define MSC_TEXT_LIMIT 16384

/* params: "appid=<identifier>"; user_name and password are not used. */
MSC_API int MSPLogin(const char* user_name, const char* password, const char* params);
MSC_API int MSPLogout(void);

/* params: comma-separated key=value pairs (voice_name, speed, volume, pitch,
 * text_encoding, speed_increase; other keys are accepted and ignored).
 * Returns the session identifier, valid until QTTSSessionEnd, or NULL with
 * *error_code set. */
MSC_API const char* QTTSSessionBegin(const char* params, int* error_code);
MSC_API int QTTSTextPut(const char* session_id, const char* text, unsigned int text_length,
                        const char* params);
/* Returns the next chunk of audio (valid until the next call for the session),
 * or NULL with *audio_length 0 when none is ready yet. Waits a short while for
 * audio that is still being produced. *synth_status is MSC_TTS_AUDIO_END once
 * the last chunk has been handed out. */
MSC_API const void* QTTSAudioGet(const char* session_id, unsigned int* audio_length,
                                 int* synth_status, int* error_code);
MSC_API int QTTSSessionEnd(const char* session_id, const char* hint);

/* Recognition.
 * params of QISRSessionBegin: comma-separated key=value pairs. language en_us
 * (zh_cn, zh_tw: MSC_ERROR_UNSUPPORTED_LANGUAGE), sample_rate 16000 or 8000,
 * result_type plain/json/xml, result_encoding utf8/gb2312/unicode (UTF-16LE,
 * ended by two zero bytes), vad_bos and vad_eos in milliseconds (0 = never),
 * aue raw, speex or speex-wb with an optional ";quality"; ptt, sub, domain and
 * accent are accepted and do not change the result. Unknown keys are ignored,
 * a known key with a value outside these gives MSC_ERROR_INVALID_PARAMETER.
 * The audio handed to QISRAudioWrite is raw 16-bit mono little-endian PCM at
 * sample_rate, whatever aue says. */
enum { MSC_AUDIO_FIRST = 1, MSC_AUDIO_CONTINUE = 2, MSC_AUDIO_LAST = 4 };
/* End-point status: 3 once the speaker has finished (vad_eos of silence after
 * speech) or no speech began within vad_bos; later audio is ignored. */
enum { MSC_EP_LOOKING_FOR_SPEECH = 0, MSC_EP_IN_SPEECH = 1, MSC_EP_AFTER_SPEECH = 3 };
/* Recognition status of QISRAudioWrite and result status of QISRGetResult. */
enum { MSC_REC_RESULT_READY = 0, MSC_REC_INCOMPLETE = 2, MSC_REC_COMPLETE = 5 };

#define MSC_RECOGNITION_AUDIO_LIMIT_S 600

MSC_API const char* QISRSessionBegin(const char* grammar_list, const char* params, int* error_code);
/* status: MSC_AUDIO_FIRST/CONTINUE/LAST. An odd byte at the end of a write is
 * kept and joined to the next one. */
MSC_API int QISRAudioWrite(const char* session_id, const void* audio, unsigned int audio_length,
                           int audio_status, int* ep_status, int* rec_status);
/* The next piece of the result (valid until the next call for the session),
 * or NULL when none is ready. Does not wait: pieces are made while the audio is
 * written. *result_status becomes MSC_REC_COMPLETE with the last piece. */
MSC_API const char* QISRGetResult(const char* session_id, int* result_status, int wait_time,
                                  int* error_code);
MSC_API int QISRSessionEnd(const char* session_id, const char* hint);

typedef int (*MSPLoginFunction)(const char*, const char*, const char*);
typedef int (*MSPLogoutFunction)(void);
typedef const char* (*QTTSSessionBeginFunction)(const char*, int*);
typedef int (*QTTSTextPutFunction)(const char*, const char*, unsigned int, const char*);
typedef const void* (*QTTSAudioGetFunction)(const char*, unsigned int*, int*, int*);
typedef int (*QTTSSessionEndFunction)(const char*, const char*);
typedef const char* (*QISRSessionBeginFunction)(const char*, const char*, int*);
typedef int (*QISRAudioWriteFunction)(const char*, const void*, unsigned int, int, int*, int*);
typedef const char* (*QISRGetResultFunction)(const char*, int*, int, int*);
typedef int (*QISRSessionEndFunction)(const char*, const char*);

#ifdef __cplusplus
}
#endif
