// Registers the entry points with R; nothing else is reachable from R.

#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

extern "C" SEXP tilmar_estimate(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP tilmar_compare(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);

// The number in each row is the argument count R holds a .Call to, so it changes together with the
// declaration above. The null row ends the table.
static const R_CallMethodDef kCalls[] = {
    {"tilmar_estimate", reinterpret_cast<DL_FUNC>(&tilmar_estimate), 12},
    {"tilmar_compare", reinterpret_cast<DL_FUNC>(&tilmar_compare), 13},
    {nullptr, nullptr, 0},
};

extern "C" attribute_visible void R_init_tilmar(DllInfo* dll)
{
    R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    // From here on R code must pass the routines as symbol objects, not as strings.
    R_forceSymbols(dll, TRUE);
}
