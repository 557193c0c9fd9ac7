// The JDK's GB2312 charset, timed as bench/peers times every peer.
//
//   java JdkPeer.java decode|encode whole|pieces FILE
//
// decode reads GB2312 bytes into a String; encode reads UTF-16LE, takes it as a String and
// encodes that. whole converts the buffer in one call (new String(bytes, charset),
// String.getBytes(charset)); pieces feeds a CharsetDecoder 64 KiB of bytes, or a
// CharsetEncoder 32,768 chars of the String's char array, per call, into one reused buffer.
// Prints the median seconds of one conversion and the size of what it gave (chars for decode,
// bytes for encode).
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

  private static LongSupplier conversion(String direction, String form, byte[] bytes) {
    if (direction.equals("decode")) {
      if (form.equals("whole")) return () -> new String(bytes, GB2312).length();
      return () -> decodePieces(bytes);
    }
    String text = new String(bytes, StandardCharsets.UTF_16LE);
    if (form.equals("whole")) return () -> text.getBytes(GB2312).length;
    // The String's chars in an array: the encoder takes a buffer over an array much faster
    // than one over a String.
    char[] chars = text.toCharArray();
    return () -> encodePieces(chars);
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
    LongSupplier convert = conversion(args[0], args[1], bytes);
    long size = convert.getAsLong();
    System.out.printf("%.9f %d%n", medianSeconds(bytes.length, convert), size);
  }
}
