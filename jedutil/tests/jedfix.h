// jedfix.h: JEDEC files and history files for the tests of the JEDEC
// utilities, written and read here independently of the library: a writer
// of whole files with both checksums, one that lays a fuse map out as the
// fitter writes it, and a reader of fields, fuses and vectors.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The fuse checksum: bytes of 8 fuses, the first the least significant bit.
inline unsigned fuse_checksum(const std::string &fuses)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < fuses.size(); i += 8) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 8 && i + k < fuses.size(); ++k)
            if (fuses[i + k] == '1')
                byte |= 1u << k;
        sum += byte;
    }
    return sum & 0xFFFF;
}

inline std::string hex4(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// STX, `inner`, ETX and the transmission checksum over STX..ETX.
inline std::string jed_wrap(const std::string &inner)
{
    std::string t = "\x02" + inner + "\x03";
    unsigned sum = 0;
    for (char c : t)
        sum += static_cast<unsigned char>(c);
    return t + hex4(sum);
}

// A fuse map of `count` fuses from a seed, so that each test has its own.
inline std::string pattern_fuses(std::size_t count, unsigned seed)
{
    std::string f;
    unsigned x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345;
        f.push_back(((x >> 16) & 1) ? '1' : '0');
    }
    return f;
}

// A JEDEC file in the fitter's layout: header, "*", the part note, the pin
// notes, "QP..* QF..*", F0, G0, "L0" and the fuse lines of `width`, the C
// field behind a note, ETX and the transmission checksum; CR LF line ends.
inline std::string fitter_jed(const std::string &part,
                              const std::vector<std::pair<std::string, std::string>> &notes, int qp,
                              const std::string &fuses, int width)
{
    std::string t = "Design " + part + " of the tests\r\n*\r\nN PART: " + part + " *\r\n";
    for (const auto &[signal, pin] : notes)
        t += "N@ " + signal + " " + pin + " *\r\n";
    t += "QP" + std::to_string(qp) + "* QF" + std::to_string(fuses.size()) + "*\r\nF0*\r\nG0*\r\nL0";
    for (std::size_t i = 0; i < fuses.size(); ++i) {
        if (i % static_cast<std::size_t>(width) == 0)
            t += "\r\n";
        t += fuses[i];
    }
    t += "*\r\nN Fuse Checksum is:* C" + hex4(fuse_checksum(fuses)) + "*\r\n";
    return jed_wrap(t);
}

// What the test's own reader finds in a JEDEC file.
struct ReadJed {
    bool ok = false;
    std::string header;
    std::vector<std::string> fields;  // every field after the header, as written
    std::string fuses;                // QF fuses, the default state where no L field says otherwise
    std::vector<std::string> vectors; // the texts of the V fields in order
    std::map<int, std::string> vector_by_number;
    long c = -1, transmission = -1;
    unsigned computed_transmission = 0;
};

inline std::string strip_white(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

inline ReadJed read_jed(const std::string &text)
{
    ReadJed r;
    std::size_t stx = text.find('\x02'), etx = text.find('\x03');
    if (stx == std::string::npos || etx == std::string::npos || etx + 5 > text.size())
        return r;
    for (std::size_t i = stx; i <= etx; ++i)
        r.computed_transmission += static_cast<unsigned char>(text[i]);
    r.computed_transmission &= 0xFFFF;
    r.transmission = std::stol(text.substr(etx + 1, 4), nullptr, 16);
    std::string body = text.substr(stx + 1, etx - stx - 1);
    std::size_t star = body.find('*');
    r.header = body.substr(0, star);
    std::size_t at = star + 1;
    long qf = 0;
    char deflt = '0';
    std::vector<std::pair<long, std::string>> lfields;
    while (true) {
        std::size_t next = body.find('*', at);
        if (next == std::string::npos)
            break;
        std::string f = body.substr(at, next - at);
        at = next + 1;
        std::size_t b = f.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            continue;
        f = f.substr(b);
        r.fields.push_back(f);
        if (f.starts_with("QF"))
            qf = std::stol(f.substr(2));
        else if (f[0] == 'F')
            deflt = strip_white(f.substr(1))[0];
        else if (f[0] == 'L') {
            std::size_t e = f.find_first_of(" \t\r\n");
            lfields.emplace_back(std::stol(f.substr(1, e - 1)), strip_white(f.substr(e)));
        } else if (f[0] == 'C')
            r.c = std::stol(strip_white(f.substr(1)), nullptr, 16);
        else if (f[0] == 'V') {
            std::size_t e = f.find(' ');
            std::string v = f.substr(e + 1);
            r.vectors.push_back(v);
            r.vector_by_number[std::stoi(f.substr(1, e - 1))] = v;
        }
    }
    r.fuses.assign(static_cast<std::size_t>(qf), deflt);
    for (const auto &[addr, fs] : lfields)
        r.fuses.replace(static_cast<std::size_t>(addr), fs.size(), fs);
    r.ok = true;
    return r;
}
