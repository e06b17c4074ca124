#include "model/CCRICsolver.h"

CCRICsolver::CCRICsolver() : fTimeSize(0), fNiSize(0) {}

CCRICsolver::~CCRICsolver() = default;
