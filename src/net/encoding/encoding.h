// The C interface of the tovrello_encoding crate (src/lib.rs): encoding_rs's
// label table and decoder.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TovrelloEncoding TovrelloEncoding;
typedef struct TovrelloDecoder TovrelloDecoder;

const TovrelloEncoding* tovrello_encoding_for_label(const uint8_t* label, size_t length);
const uint8_t* tovrello_encoding_name(const TovrelloEncoding* encoding, size_t* length);
// Whether every byte maps on its own to one character (or U+FFFD).
bool tovrello_encoding_is_single_byte(const TovrelloEncoding* encoding);

// A decoder that sniffs a byte-order mark first, which overrides the
// encoding and is removed.
TovrelloDecoder* tovrello_decoder_new(const TovrelloEncoding* encoding);
void tovrello_decoder_free(TovrelloDecoder* decoder);
size_t tovrello_decoder_max_utf8_length(const TovrelloDecoder* decoder, size_t input_length);
bool tovrello_decoder_decode(TovrelloDecoder* decoder, const uint8_t* input, size_t input_length, uint8_t* output,
                             size_t output_length, bool last, size_t* read, size_t* written);

#ifdef __cplusplus
}
#endif
