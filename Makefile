# Tolvanex_DB: `make run` starts the desktop app, `make test` runs every suite.
.PHONY: setup build run test clean

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

clean:
	rm -rf build ui/dist service/dist
