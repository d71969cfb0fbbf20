#pragma once
// Puts the records of the transfer image in the order the device's loader takes them, and
// checks the loader mark on the way:
// - the record at IAPMARK goes last, since the loader takes the image as complete only when
//   that record has arrived; it must come before any record above it in the file;
// - every page whose data does not begin at the page start gets an all-0xFF filler record in
//   front, so that the page is cleared before its data arrives; the one found last goes first,
//   and the filler of the mark's page goes first of all.
// No record is dropped for its address.

#include <vector>

#include "convert/TransferRecord.h"
#include "profile/ModelProfile.h"

class LoaderOrder {
public:
    // Uses ROMHEAD, IAPMARK, IAPSTART and PAGESIZE.
    explicit LoaderOrder(const ModelProfile& profile);

    // Reorders `records`, which are in file order, and adds the fillers. False when no record
    // stands at IAPMARK before a record above it: the image is then not ready.
    bool Arrange(std::vector<TransferRecord>& records) const;

private:
    const ModelProfile& m_profile;
};
