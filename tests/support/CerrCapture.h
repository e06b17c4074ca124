#pragma once
// Collects what is written to std::cerr while it lives, for tests that run
// the solver in-process.

#include <iostream>
#include <sstream>
#include <string>

class CerrCapture {
public:
    CerrCapture() : fSaved(std::cerr.rdbuf(fText.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(fSaved); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    std::string Text() const { return fText.str(); }

private:
    std::ostringstream fText;
    std::streambuf* fSaved;
};
