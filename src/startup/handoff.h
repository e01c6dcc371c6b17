// The pieces of the LORD hand-off that do no I/O, so that the rules can be
// tested line by line: INFO.<node> text into `lord` and the kit's control
// record, the record back into text, the connection rate and the PORT line.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// The fourteen lines of INFO.<node> (without their line ends; missing lines
// count as empty) into `lord` and od_settings: caller name, alias, time left,
// ANSI, RIP, serial port, connection rate and local mode.
void apply_info_lines(const std::vector<std::string> &lines);

// The fourteen lines to write back, each ended by CR LF.
std::string format_info_file();

// The kit's connection rate from lines 9 to 11 and `majorbbs`.
long connection_rate(long rate_a, long rate_b, bool major_bbs, char port_digit);

// Line 4 of NODE<n>.DAT: "PORT <hex address> <irq>" gives the kit the port's
// address and IRQ; any other line leaves them alone.
void apply_port_line(const std::string &line);

}  // namespace tarn
