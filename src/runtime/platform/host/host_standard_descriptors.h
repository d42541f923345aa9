// The standard descriptors 0, 1 and 2 held by something from the start of the run.
//
// A program started with a standard stream closed (`2>&-`, or by a careless parent) would
// give that descriptor's number to the first file it opens, since open() takes the lowest
// free one. Everything said on that stream then lands in the file: an error message written
// into the user's table, at offset 0 of a descriptor the commands read and write with
// pread/pwrite. Opening /dev/null on each closed one before anything else keeps them out of
// the way, for the dialogue and the commands alike. Open streams are left as they are.
#pragma once

enum class StandardDescriptors {
    held,         // 0, 1 and 2 are each open (as they were, or now on /dev/null)
    left_closed,  // /dev/null could not be opened on one of them: nothing may be opened
};

// Opens /dev/null for reading and writing on each of 0, 1 and 2 that is closed; a /dev/null
// that is no character device is closed again and counts as not opened. Costs one fcntl() a
// descriptor when all three are open. On left_closed, one line was said on stderr (lost when
// stderr is the closed one); the one that failed, and any closed one above it, stay closed.
StandardDescriptors host_standard_descriptors_hold();

// --- For tests ---------------------------------------------------------------------------

// host_standard_descriptors_hold with `null_device` opened in place of /dev/null, so that
// tests can see a stand-in that is missing or is no device.
StandardDescriptors host_standard_descriptors_hold_with(const char* null_device);
