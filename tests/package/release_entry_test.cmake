# The release named by the newest entry of a Debian changelog, as the metainfo gets it.
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P release_entry_test.cmake
include(${SOURCE_DIR}/packaging/release_entry.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})

function(expect name text want_version want_date)
  file(WRITE ${WORK_DIR}/changelog "${text}")
  vessaro_release_entry(${WORK_DIR}/changelog version date)
  if(NOT version STREQUAL want_version OR NOT date STREQUAL want_date)
    message(SEND_ERROR "${name}: read ${version} of ${date}, not ${want_version} of ${want_date}")
  endif()
endfunction()

set(first "vessaro (0.1.0) unstable; urgency=medium\n\n  * First.\n\n -- A <a@b.invalid>  Wed, 16 Dec 2026 12:00:00 +0000\n")
set(second "vessaro (0.2.0~rc1) unstable; urgency=low\n\n  * Second.\n\n -- A <a@b.invalid>  Sat, 6 Feb 2027 08:00:00 +0100\n\n")
set(padded "vessaro (1.0) unstable; urgency=low\n\n  * Third.\n\n -- A <a@b.invalid>  Mon, 08 Mar 2027 08:00:00 +0100\n\n")

expect("one entry" "${first}" 0.1.0 2026-12-16)
expect("the newest of two, with a one-digit day" "${second}${first}" 0.2.0~rc1 2027-02-06)
expect("a zero-padded day" "${padded}${first}" 1.0 2027-03-08)
