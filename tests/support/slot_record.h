// Which dispatch slots each test reads, so the test command runs a test as
// another processor class only where a slot it reads chooses differently
// there. With TARN_SLOT_RECORD=<dir> (the test command's native runs) each
// test starts with every slot back at its start value, its first-call
// resolver (null for a kernel table), as in a fresh process; a slot that
// holds anything else when the test ends was read through its resolver or
// get_or_choose. A slot only forced with slot_override is back at its start
// then: what a forced slot holds is the same in every class. Only test code
// reads the variable; the library reads none.
#pragma once

#include <string>

namespace tarn_test {

// slot_record_start: with TARN_SLOT_RECORD set, notes every slot's start
// value and returns true; the records of this process go to
// <dir>/<program>.<pid>. A slot that already holds a choice (resolved before
// the records start, or starting at a kernel of its own) counts as read by
// every test of the process.
bool slot_record_start(const std::string& program);

// slot_record_begin: every slot back at its start, nothing asked of the
// feature view (cpu.h): what follows is one test.
void slot_record_begin();

// slot_record_row: the test is a row of a tier table, which holds the slots
// of its tier itself: its record says "row", and the features its check of
// what the row needs asked until now are not its reads but its gate, a word
// "gate:feature:<name>" each. A class lacking them would skip the row: the
// test command runs a row as a class for what it reads, and only in the trace
// stage, whose coverage check counts a row's skip, for its gate too. What the
// row reads after that counts as any test's reads.
void slot_record_row();

// slot_record_reads: what was read since slot_record_begin, one word each:
// the names of the slots no longer at their start, "feature:<name>" for each
// feature machine_has was asked about, "record" when run_record was read.
std::string slot_record_reads();

// slot_record_end: appends "<program>\t<test>\t<reads>" to the record file,
// with slot_record_reads, "row" and the gate after slot_record_row, and the
// words of also.
void slot_record_end(const std::string& test, const std::string& also = "");

}  // namespace tarn_test
