#!/usr/bin/env python3
"""Writes about N bytes of nested lists, symbols, strings and numbers."""
import random, sys
random.seed(1)
def obj(d):
    if d > 5 or random.random() < 0.35:
        return random.choice(['sym%d' % random.randint(0, 999), '"str %d"' % random.randint(0, 99999),
                              str(random.randint(-10**6, 10**6)),
                              '%d.%d' % (random.randint(0, 999), random.randint(0, 999)),
                              str(random.randint(10**20, 10**21))])
    return '(' + ' '.join(obj(d + 1) for _ in range(random.randint(1, 6))) + ')'
size, path = int(sys.argv[1]), sys.argv[2]
with open(path, 'w') as f:
    n = 0
    while n < size:
        s = obj(0) + '\n'
        f.write(s)
        n += len(s)
