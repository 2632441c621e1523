# The file names the include check reads, for the check and for its build rule.
set(USBDISP_SOURCE_GLOBS *.h *.hh *.hpp *.inc *.c *.cc *.cpp *.cxx *.S)
