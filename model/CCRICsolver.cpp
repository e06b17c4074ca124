/*
 * Builds the model with zero sizes; the sample arrives later through SetSample.
 */
#include "model/CCRICsolver.h"

namespace tilmar::icm {

CCRICsolver::CCRICsolver() : fTimeSize(0), fNiSize(0) {}

CCRICsolver::~CCRICsolver() = default;

} // namespace tilmar::icm
