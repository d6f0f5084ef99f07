"""What a service keeps across a restart in place goes out as JSON (State.keep), which has no tuple keys: a map keyed
by tuples travels as rows of [key as a list, value]."""


def rows(mapping, value=lambda entry: entry):
    return [[list(key), value(entry)] for key, entry in mapping.items()]


def replace(mapping, given, value=lambda entry: entry):
    """Empties mapping and fills it from rows, in place (other modules hold the same object)."""
    mapping.clear()
    mapping.update({tuple(key): value(entry) for key, entry in given})
