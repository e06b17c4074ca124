# The sources of the tilmar program's own engine and model (target
# tilmar_icm, on the core): only the tilmar program, its tests and
# benchmarks link them; libtilmar and the R and Python packages do not.
set(TILMAR_ICM_SOURCES
  # engine: the iterative convex minorant algorithm
  engine/CICMSolver.cpp
  engine/FenchelOptimality.cpp
  engine/GreatestConvexMinorant.cpp
  engine/IterationDriver.cpp
  engine/LineSearch.cpp
  engine/Reports.cpp
  # model: the competing-risks model of the engine
  model/CCRICsolver.cpp
  model/Derivatives.cpp
  model/Likelihood.cpp
  model/SetSample.cpp
  model/TablesReport.cpp
)
list(TRANSFORM TILMAR_ICM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
