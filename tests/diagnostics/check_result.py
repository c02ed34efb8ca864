#!/usr/bin/env python3
"""Checks a result file of vdaqcontrol: JSON against docs/result-schema.json,
JUnit XML against the conventions CI servers read (testsuites, testsuite and
testcase with their counting attributes, a failure element on a failed case).
Usage: check_result.py SCHEMA FILE; prints the problems, exit status 1 on any."""
import json
import sys
import xml.etree.ElementTree as ET


def check_json(schema_path, path):
    import jsonschema
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
    return [f"{'/'.join(str(p) for p in e.absolute_path)}: {e.message}" for e in validator.iter_errors(document)]


def check_junit(path):
    problems = []
    root = ET.parse(path).getroot()
    if root.tag != "testsuites":
        return [f"root element is <{root.tag}>, not <testsuites>"]
    suites = root.findall("testsuite")
    if not suites:
        problems.append("no <testsuite>")
    total_tests = total_failures = 0
    for suite in suites:
        for attribute in ("name", "tests", "failures", "errors"):
            if attribute not in suite.attrib:
                problems.append(f"<testsuite> without {attribute}")
        cases = suite.findall("testcase")
        failures = [c for c in cases if c.find("failure") is not None]
        errors = [c for c in cases if c.find("error") is not None]
        if int(suite.get("tests", -1)) != len(cases):
            problems.append(f"tests={suite.get('tests')} but {len(cases)} <testcase>")
        if int(suite.get("failures", -1)) != len(failures):
            problems.append(f"failures={suite.get('failures')} but {len(failures)} <failure>")
        if int(suite.get("errors", -1)) != len(errors):
            problems.append(f"errors={suite.get('errors')} but {len(errors)} <error>")
        for case in cases:
            for attribute in ("name", "classname"):
                if not case.get(attribute):
                    problems.append(f"<testcase> without {attribute}")
            try:
                float(case.get("time", "0"))
            except ValueError:
                problems.append(f"<testcase> time {case.get('time')!r} is no number")
            for failure in case.findall("failure"):
                if not failure.get("message"):
                    problems.append("<failure> without message")
        total_tests += len(cases)
        total_failures += len(failures)
    if root.get("tests") is not None and int(root.get("tests")) != total_tests:
        problems.append(f"<testsuites> tests={root.get('tests')} but {total_tests} <testcase>")
    if root.get("failures") is not None and int(root.get("failures")) != total_failures:
        problems.append(f"<testsuites> failures={root.get('failures')} but {total_failures} <failure>")
    return problems


def main():
    schema_path, path = sys.argv[1], sys.argv[2]
    problems = check_junit(path) if path.lower().endswith(".xml") else check_json(schema_path, path)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
