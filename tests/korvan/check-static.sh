#!/bin/sh
# check-static.sh PROGRAM: fails unless PROGRAM is an ELF program that needs no loader and no
# shared object, so that it runs whatever C and C++ runtimes the machine has.
set -eu
program=$1
readelf -h "$program" >/dev/null
if readelf -lW "$program" | grep -q 'INTERP'; then
  echo "$program names a program interpreter:"
  readelf -lW "$program" | grep -A1 'INTERP'
  exit 1
fi
if readelf -dW "$program" | grep -q '(NEEDED)'; then
  echo "$program needs shared objects:"
  readelf -dW "$program" | grep '(NEEDED)'
  exit 1
fi
echo "$program loads no shared object"
