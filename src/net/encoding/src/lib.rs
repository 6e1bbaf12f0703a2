//! A minimal C interface to encoding_rs: label lookup and the "decode"
//! algorithm (byte-order-mark sniffing, malformed input to U+FFFD) into
//! UTF-8, streamed through caller-owned buffers. See encoding.h.

use encoding_rs::{CoderResult, Decoder, Encoding, GB18030, GBK};
use std::slice;

/// The encoding a label names, or null. Case and surrounding ASCII
/// whitespace are ignored, as the label table requires.
#[no_mangle]
pub unsafe extern "C" fn tovrello_encoding_for_label(label: *const u8, length: usize) -> *const Encoding {
    match Encoding::for_label(bytes(label, length)) {
        Some(encoding) => encoding,
        None => std::ptr::null(),
    }
}

/// The encoding's name (lower case, not NUL-terminated); its length in `length`.
#[no_mangle]
pub unsafe extern "C" fn tovrello_encoding_name(encoding: *const Encoding, length: *mut usize) -> *const u8 {
    let name = (*encoding).name();
    *length = name.len();
    name.as_ptr()
}

/// Whether the encoding maps every byte on its own to one character (or to
/// U+FFFD), with no state between bytes.
#[no_mangle]
pub unsafe extern "C" fn tovrello_encoding_is_single_byte(encoding: *const Encoding) -> bool {
    (*encoding).is_single_byte()
}

#[no_mangle]
pub unsafe extern "C" fn tovrello_decoder_new(encoding: *const Encoding) -> *mut Decoder {
    Box::into_raw(Box::new((*encoding).new_decoder()))
}

#[no_mangle]
pub unsafe extern "C" fn tovrello_decoder_free(decoder: *mut Decoder) {
    if !decoder.is_null() {
        drop(Box::from_raw(decoder));
    }
}

/// The most UTF-8 bytes that `input_length` more input bytes can produce,
/// or SIZE_MAX when that does not fit in a size_t.
#[no_mangle]
pub unsafe extern "C" fn tovrello_decoder_max_utf8_length(decoder: *const Decoder, input_length: usize) -> usize {
    (*decoder).max_utf8_buffer_length(input_length).unwrap_or(usize::MAX)
}

/// Decodes as much of `input` as fits into `output`. Returns true when all
/// input was consumed (false: the output is full; call again with the rest).
/// `last` marks the end of the stream, so a cut-off sequence becomes U+FFFD.
#[no_mangle]
pub unsafe extern "C" fn tovrello_decoder_decode(
    decoder: *mut Decoder,
    input: *const u8,
    input_length: usize,
    output: *mut u8,
    output_length: usize,
    last: bool,
    read: *mut usize,
    written: *mut usize,
) -> bool {
    let out = if output_length == 0 { &mut [][..] } else { slice::from_raw_parts_mut(output, output_length) };
    let decoder = &mut *decoder;
    let (result, r, w, _) = decoder.decode_to_utf8(bytes(input, input_length), out, last);
    if decoder.encoding() == GBK || decoder.encoding() == GB18030 {
        follow_gb18030_2022(&mut out[..w]);
    }
    *read = r;
    *written = w;
    result == CoderResult::InputEmpty
}

/// GB18030-2022 gave 18 two-byte codes the characters Unicode has since
/// assigned in place of private-use ones, and the Encoding Standard's index
/// followed; Debian 12's encoding_rs (0.8.31) still has the private-use
/// ones. Only those two-byte codes produce them, and both forms take three
/// bytes of UTF-8, so the text is mended in place.
const GB18030_2022: [(char, char); 18] = [
    ('\u{E78D}', '\u{FE10}'), ('\u{E78E}', '\u{FE12}'), ('\u{E78F}', '\u{FE11}'), ('\u{E790}', '\u{FE13}'),
    ('\u{E791}', '\u{FE14}'), ('\u{E792}', '\u{FE15}'), ('\u{E793}', '\u{FE16}'), ('\u{E794}', '\u{FE17}'),
    ('\u{E795}', '\u{FE18}'), ('\u{E796}', '\u{FE19}'), ('\u{E81E}', '\u{9FB4}'), ('\u{E826}', '\u{9FB5}'),
    ('\u{E82B}', '\u{9FB6}'), ('\u{E82C}', '\u{9FB7}'), ('\u{E832}', '\u{9FB8}'), ('\u{E843}', '\u{9FB9}'),
    ('\u{E854}', '\u{9FBA}'), ('\u{E864}', '\u{9FBB}'),
];

fn follow_gb18030_2022(text: &mut [u8]) {
    let mut i = 0;
    while let Some(offset) = text[i..].iter().position(|&b| b == 0xEE) {
        i += offset;
        if i + 3 > text.len() {
            return;
        }
        let found = std::str::from_utf8(&text[i..i + 3]).ok().and_then(|s| s.chars().next());
        if let Some(&(_, new)) = GB18030_2022.iter().find(|(old, _)| Some(*old) == found) {
            new.encode_utf8(&mut text[i..i + 3]);
        }
        i += 3;
    }
}

unsafe fn bytes<'a>(data: *const u8, length: usize) -> &'a [u8] {
    if length == 0 { &[] } else { slice::from_raw_parts(data, length) }
}
