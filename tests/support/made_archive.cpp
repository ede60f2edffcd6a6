/*
 * Builds zip, tar and gzip bytes in memory with little-endian field writers. Each zip entry's
 * local header is written as it goes, while its central directory entry is gathered aside and
 * appended with the end records once every offset is known. Tar entries are 512-byte ustar headers
 * with zero padding, preceded by a pax header for names that do not fit. All compression goes
 * through one zlib loop that pulls blocks from a Source, so long runs of zeros are compressed
 * without ever being held whole.
 */
#include "support/made_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sortwell::testing {

namespace {

constexpr std::size_t BLOCK = 64 * 1024;

// Least significant byte first, as zip fields are stored: put32(out, 0x04034b50) appends 50 4B 03
// 04.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Compresses what `more` gives, block by block, with zlib at `window_bits` (-15 raw deflate,
// 31 gzip). `more` fills a buffer and gives its length; 0 ends the stream.
template <typename More>
std::string compress(int window_bits, More more) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  std::string in(BLOCK, '\0');
  char buffer[BLOCK];
  for (;;) {
    std::size_t length = more(in);
    // A Source returns 0 only once its data and zeros are both used up, so the last call passes no
    // input and only finishes the stream.
    int flush = length == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(length);
    int result;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      result = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

// Gives `data`, then `zeros` zero bytes, a block at a time.
struct Source {
  std::string_view data;
  std::uint64_t zeros;
  // Example: 100 bytes of data and 100000 zeros give calls of 100, 65536 and 34464 bytes, then 0.
  std::size_t operator()(std::string& block) {
    if (!data.empty()) {
      std::size_t length = std::min(data.size(), block.size());
      std::copy_n(data.begin(), length, block.begin());
      data.remove_prefix(length);
      return length;
    }
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(zeros, block.size()));
    std::fill_n(block.begin(), length, '\0');
    zeros -= length;
    return length;
  }
};

// Gives width - 1 zero-filled octal digits, then a NUL: octal(0644, 8) is "0000644" followed by a
// NUL.
std::string octal(std::uint64_t value, std::size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
  return std::string(text, width - 1) + '\0';
}

// A 512-byte ustar header.
std::string tar_header(const std::string& name, std::uint64_t size, char type,
                       const std::string& link) {
  std::string block(512, '\0');
  auto put = [&](std::size_t at, std::string_view text, std::size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), block.begin() + at);
  };
  put(0, name, 100);
  put(100, octal(0644, 8), 8);
  put(108, octal(0, 8), 8);
  put(116, octal(0, 8), 8);
  put(124, octal(size, 12), 12);
  put(136, octal(1563099753, 12), 12);
  // The checksum field counts as eight spaces while summing, as ustar requires. It is then
  // replaced with six digits, a NUL and a space.
  put(148, "        ", 8);
  block[156] = type;
  put(157, link, 100);
  put(257, std::string_view("ustar\0", 6), 6);
  put(263, "00", 2);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  put(148, octal(sum, 7), 7);
  block[155] = ' ';
  return block;
}

std::string padded(std::uint64_t size) {
  // Zeros up to the next 512-byte boundary: 1 byte needs 511, while 512 bytes or an empty entry
  // need none.
  return std::string((512 - size % 512) % 512, '\0');
}

// One pax record: "<length> path=<name>\n", the length counting itself.
std::string pax_record(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  // The decimal length is part of what it counts, so it grows until it agrees. For " path=abc\n"
  // (10 bytes), the guess 11 has two digits, making 12, which also has two, so the record is "12
  // path=abc\n".
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

}  // namespace

std::uint32_t crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

Deflated deflated_zeros(std::uint64_t count) {
  Deflated out;
  out.data = compress(-15, Source{{}, count});
  // The CRC-32 is taken over one reused zero block per step, so count may far exceed what memory
  // could hold.
  std::string block(BLOCK, '\0');
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t left = count; left > 0;) {
    uInt length = static_cast<uInt>(std::min<std::uint64_t>(left, BLOCK));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), length);
    left -= length;
  }
  out.crc32 = static_cast<std::uint32_t>(crc);
  return out;
}

std::string zip_bytes(const std::vector<ZipItem>& items, bool zip64) {
  std::string out;
  std::string directory;
  const std::uint32_t WIDE = 0xFFFFFFFF;
  for (const ZipItem& item : items) {
    std::string stored;
    std::uint64_t size;
    std::uint32_t crc;
    std::uint16_t method;
    if (item.compressed) {
      stored = *item.compressed;
      size = item.size;
      crc = item.crc32.value_or(0);
      method = 8;
    } else {
      stored = item.deflate ? compress(-15, Source{item.data, 0}) : item.data;
      size = item.data.size();
      crc = item.crc32.value_or(crc32_of(item.data));
      method = item.deflate ? 8 : 0;
    }
    // An override replaces only the method field; the data stays compressed or stored as chosen
    // above.
    method = item.method.value_or(method);
    // Taken before the local header is written, because the central directory entry points at that
    // header.
    const std::uint64_t offset = out.size();
    const std::uint16_t flags = 0x0800;  // names are UTF-8 (or meant to be)
    std::string local_extra;
    // A zip64 extra field with tag 1 holding the uncompressed then the compressed size. The
    // central copy adds the header's offset, hence 24 bytes there against 16 here.
    if (zip64) {
      put16(local_extra, 0x0001);
      put16(local_extra, 16);
      put64(local_extra, size);
      put64(local_extra, stored.size());
    }
    // local file header signature 4 bytes (0x04034b50); version needed 2; flags 2; method 2;
    // time 2; date 2; crc-32 4; compressed size 4; uncompressed size 4; name length 2; extra
    // length 2; name; extra.
    put32(out, 0x04034b50);
    put16(out, zip64 ? 45 : 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0x5000);
    put16(out, 0x4EEE);
    put32(out, crc);
    put32(out, zip64 ? WIDE : static_cast<std::uint32_t>(stored.size()));
    put32(out, zip64 ? WIDE : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(item.name.size()));
    put16(out, static_cast<std::uint32_t>(local_extra.size()));
    out += item.name;
    out += local_extra;
    out += stored;

    std::string central_extra;
    if (zip64) {
      put16(central_extra, 0x0001);
      put16(central_extra, 24);
      put64(central_extra, size);
      put64(central_extra, stored.size());
      put64(central_extra, offset);
    }
    put32(directory, 0x02014b50);
    put16(directory, 0x031E);  // made on Unix
    put16(directory, zip64 ? 45 : 20);
    put16(directory, flags);
    put16(directory, method);
    put16(directory, 0x5000);
    put16(directory, 0x4EEE);
    put32(directory, crc);
    put32(directory, zip64 ? WIDE : static_cast<std::uint32_t>(stored.size()));
    put32(directory, zip64 ? WIDE : static_cast<std::uint32_t>(size));
    put16(directory, static_cast<std::uint32_t>(item.name.size()));
    put16(directory, static_cast<std::uint32_t>(central_extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The Unix mode goes in the upper 16 bits: a folder gets 040755 plus the DOS directory bit
    // 0x10, a file gets 0100644.
    put32(directory, item.folder ? (040755u << 16) | 0x10 : 0100644u << 16);
    put32(directory, zip64 ? WIDE : static_cast<std::uint32_t>(offset));
    directory += item.name;
    directory += central_extra;
  }
  const std::uint64_t directory_at = out.size();
  out += directory;
  if (zip64) {
    const std::uint64_t end64_at = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, items.size());
    put64(out, items.size());
    put64(out, directory.size());
    put64(out, directory_at);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64_at);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // With zip64, the classic end record's counts, size and offset are all at their maximum, which
  // sends a reader to the zip64 records.
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(items.size()));
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(items.size()));
  put32(out, zip64 ? WIDE : static_cast<std::uint32_t>(directory.size()));
  put32(out, zip64 ? WIDE : static_cast<std::uint32_t>(directory_at));
  put16(out, 0);
  return out;
}

std::string tar_bytes(const std::vector<TarItem>& items) {
  std::string out;
  for (const TarItem& item : items) {
    std::string name = item.name;
    // A name too long for the 100-byte field, or holding a NUL that would cut it short, goes whole
    // into a pax 'x' header before the entry. The ustar field keeps its first 99 bytes.
    if (name.size() > 99 || name.find('\0') != std::string::npos) {
      std::string records = pax_record("path", item.name);
      out += tar_header("PaxHeader/entry", records.size(), 'x', "");
      out += records + padded(records.size());
      name = name.substr(0, 99);
    }
    // With no data, the entry's size is `zeros`, and that many zero bytes are appended instead.
    std::uint64_t size = item.data.empty() ? item.zeros : item.data.size();
    out += tar_header(name, size, item.type, item.link);
    out += item.data.empty() ? std::string(static_cast<std::size_t>(item.zeros), '\0') : item.data;
    out += padded(size);
  }
  // Two 512-byte zero blocks end the archive.
  out += std::string(1024, '\0');
  return out;
}

std::string gzip_bytes(std::string_view data, std::uint64_t zeros) {
  return compress(31, Source{data, zeros});
}

std::string tar_gz_of_zeros(const std::string& name, std::uint64_t count) {
  // Only the header is non-zero, so everything after it is a count of zeros. For example, 1000
  // zeros pad with 24 and add the 1024-byte end, giving 2048 zero bytes after the header.
  std::string head = tar_header(name, count, '0', "");
  // The entry's zeros, its padding and the two end blocks are all zeros.
  return gzip_bytes(head, count + padded(count).size() + 1024);
}

}  // namespace sortwell::testing
