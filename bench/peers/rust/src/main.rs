//! encoding_rs's GBK (which holds GB2312), timed as bench/peers times every peer.
//!
//!     encoding-rs-peer decode|encode whole|pieces FILE
//!
//! decode reads GB2312 bytes into a str; encode reads UTF-8 into a String and encodes that.
//! whole converts the buffer in one call (decode_without_bom_handling, encode); pieces feeds a
//! Decoder 64 KiB of bytes, or an Encoder 64 KiB of UTF-8 cut back to a character, per call,
//! into one reused buffer. Prints the median seconds of one conversion and the size of what it
//! gave (bytes of UTF-8 for decode, of GB2312 for encode).
use encoding_rs::{CoderResult, GBK};
use std::time::Instant;

const PIECE_BYTES: usize = 64 << 10;
const BYTES_PER_REPETITION: usize = 16 << 20;
const WARM_UPS: usize = 3;
const REPETITIONS: usize = 7;

fn decode_pieces(bytes: &[u8]) -> usize {
    let mut decoder = GBK.new_decoder_without_bom_handling();
    // Room for a piece and a lead byte held back from the one before.
    let mut out = vec![0u8; decoder.max_utf8_buffer_length(PIECE_BYTES + 1).unwrap()];
    let mut size = 0;
    let mut pieces = bytes.chunks(PIECE_BYTES).peekable();
    while let Some(piece) = pieces.next() {
        let (result, read, written, _) =
            decoder.decode_to_utf8(piece, &mut out, pieces.peek().is_none());
        assert!(result == CoderResult::InputEmpty && read == piece.len());
        size += written;
    }
    size
}

fn encode_pieces(text: &str) -> usize {
    let mut encoder = GBK.new_encoder();
    let mut out = vec![0u8; encoder.max_buffer_length_from_utf8_if_no_unmappables(PIECE_BYTES).unwrap()];
    let mut size = 0;
    let mut at = 0;
    while at < text.len() {
        let mut end = (at + PIECE_BYTES).min(text.len());
        while !text.is_char_boundary(end) {
            end -= 1;
        }
        let (result, read, written, _) =
            encoder.encode_from_utf8(&text[at..end], &mut out, end == text.len());
        assert!(result == CoderResult::InputEmpty && read == end - at);
        size += written;
        at = end;
    }
    size
}

fn median_seconds(input_bytes: usize, convert: &dyn Fn() -> usize) -> f64 {
    let count = ((BYTES_PER_REPETITION + input_bytes - 1) / input_bytes.max(1)).max(1);
    let mut seconds = Vec::new();
    let mut sink = 0usize; // keeps every result in use
    for repetition in 0..WARM_UPS + REPETITIONS {
        let start = Instant::now();
        for _ in 0..count {
            sink = sink.wrapping_add(convert());
        }
        if repetition >= WARM_UPS {
            seconds.push(start.elapsed().as_secs_f64() / count as f64);
        }
    }
    unsafe { std::ptr::read_volatile(&sink) };
    seconds.sort_by(|a, b| a.partial_cmp(b).unwrap());
    seconds[REPETITIONS / 2]
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let (direction, form) = (args[1].as_str(), args[2].as_str());
    let bytes = std::fs::read(&args[3]).expect("the input file");
    let text = if direction == "encode" {
        String::from_utf8(bytes.clone()).expect("UTF-8")
    } else {
        String::new()
    };
    let convert: Box<dyn Fn() -> usize> = match (direction, form) {
        ("decode", "whole") => Box::new(|| GBK.decode_without_bom_handling(&bytes).0.len()),
        ("decode", "pieces") => Box::new(|| decode_pieces(&bytes)),
        ("encode", "whole") => Box::new(|| GBK.encode(&text).0.len()),
        ("encode", "pieces") => Box::new(|| encode_pieces(&text)),
        _ => panic!("usage: encoding-rs-peer decode|encode whole|pieces FILE"),
    };
    let size = convert();
    println!("{:.9} {}", median_seconds(bytes.len(), &*convert), size);
}
