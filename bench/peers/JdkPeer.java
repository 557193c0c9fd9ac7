// The JDK's GB2312 charset, timed as bench/peers times every peer.
//
//   java JdkPeer.java decode|encode whole|pieces FILE
//
// decode reads GB2312 bytes into a String; encode reads UTF-16LE, takes it as a String and
// encodes that. whole converts the buffer in one call, whichever way is faster: new
// String(bytes, charset) and String.getBytes(charset), or a kept CharsetDecoder or
// CharsetEncoder over the whole buffer into a new array; pieces feeds a CharsetDecoder 64 KiB
// of bytes, or a CharsetEncoder 32,768 chars of the String's char array, per call, into one
// reused buffer. Prints the median seconds of one conversion and the size of what it gave
// (chars for decode, bytes for encode).
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.function.LongSupplier;

public final class JdkPeer {
  private static final int PIECE_BYTES = 64 << 10;
  private static final long BYTES_PER_REPETITION = 16 << 20;
  private static final int WARM_UPS = 3;
  private static final int REPETITIONS = 7;
  private static final Charset GB2312 = Charset.forName("GB2312");

  private static long decodePieces(byte[] bytes) {
    CharsetDecoder decoder = GB2312.newDecoder();
    ByteBuffer in = ByteBuffer.wrap(bytes);
    CharBuffer out = CharBuffer.allocate(PIECE_BYTES + 16);
    long size = 0;
    for (int at = 0; at < bytes.length; at += PIECE_BYTES) {
      in.limit(Math.min(bytes.length, at + PIECE_BYTES));
      check(decoder.decode(in, out, false));
      size += out.position();
      out.clear();
    }
    check(decoder.decode(in, out, true));
    check(decoder.flush(out));
    return size + out.position();
  }

  private static long encodePieces(char[] text) {
    CharsetEncoder encoder = GB2312.newEncoder();
    CharBuffer in = CharBuffer.wrap(text);
    ByteBuffer out = ByteBuffer.allocate(PIECE_BYTES + 16);
    long size = 0;
    for (int at = 0; at < text.length; at += PIECE_BYTES / 2) {
      in.limit(Math.min(text.length, at + PIECE_BYTES / 2));
      check(encoder.encode(in, out, false));
      size += out.position();
      out.clear();
    }
    check(encoder.encode(in, out, true));
    check(encoder.flush(out));
    return size + out.position();
  }

  private static void check(CoderResult result) {
    if (result.isError() || result.isOverflow()) throw new IllegalStateException(result.toString());
  }

  // The whole buffer through one kept decoder into a char array, then a String of it.
  private static String decodeWhole(CharsetDecoder decoder, byte[] bytes) {
    char[] chars = new char[bytes.length];  // a GB2312 byte gives at most one char
    CharBuffer out = CharBuffer.wrap(chars);
    decoder.reset();
    check(decoder.decode(ByteBuffer.wrap(bytes), out, true));
    check(decoder.flush(out));
    return new String(chars, 0, out.position());
  }

  // The whole char array through one kept encoder, then a byte array of what it wrote.
  private static byte[] encodeWhole(CharsetEncoder encoder, char[] chars) {
    byte[] bytes = new byte[(int) (chars.length * encoder.maxBytesPerChar())];
    ByteBuffer out = ByteBuffer.wrap(bytes);
    encoder.reset();
    check(encoder.encode(CharBuffer.wrap(chars), out, true));
    check(encoder.flush(out));
    return Arrays.copyOf(bytes, out.position());
  }

  // Each way of the case, the first of them the String's own: whole buffers have two.
  private static LongSupplier[] conversions(String direction, String form, byte[] bytes) {
    if (direction.equals("decode")) {
      if (form.equals("pieces")) return new LongSupplier[] {() -> decodePieces(bytes)};
      CharsetDecoder decoder = GB2312.newDecoder();
      return new LongSupplier[] {
        () -> new String(bytes, GB2312).length(), () -> decodeWhole(decoder, bytes).length()
      };
    }
    String text = new String(bytes, StandardCharsets.UTF_16LE);
    // The String's chars in an array: the encoder takes a buffer over an array much faster
    // than one over a String.
    char[] chars = text.toCharArray();
    if (form.equals("pieces")) return new LongSupplier[] {() -> encodePieces(chars)};
    CharsetEncoder encoder = GB2312.newEncoder();
    return new LongSupplier[] {
      () -> text.getBytes(GB2312).length, () -> encodeWhole(encoder, chars).length
    };
  }

  private static double medianSeconds(long inputBytes, LongSupplier convert) {
    long count = Math.max(1, (BYTES_PER_REPETITION + inputBytes - 1) / Math.max(1, inputBytes));
    double[] seconds = new double[REPETITIONS];
    long sink = 0;
    for (int r = 0; r < WARM_UPS + REPETITIONS; ++r) {
      long start = System.nanoTime();
      for (long k = 0; k < count; ++k) sink += convert.getAsLong();
      if (r >= WARM_UPS) seconds[r - WARM_UPS] = (System.nanoTime() - start) / 1e9 / count;
    }
    if (sink == 42) System.err.println();  // keeps the results in use
    Arrays.sort(seconds);
    return seconds[REPETITIONS / 2];
  }

  public static void main(String[] args) throws Exception {
    byte[] bytes = Files.readAllBytes(Path.of(args[2]));
    double fastest = Double.MAX_VALUE;
    long size = 0;
    for (LongSupplier convert : conversions(args[0], args[1], bytes)) {
      size = convert.getAsLong();
      fastest = Math.min(fastest, medianSeconds(bytes.length, convert));
    }
    System.out.printf("%.9f %d%n", fastest, size);
  }
}
