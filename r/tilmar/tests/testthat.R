library(testthat)
library(tilmar)

test_check("tilmar")
