"""The local-hub program as the example tests run it: serves model folders as hub repositories and gives
the counts of its requests once closed."""
import subprocess


class LocalHub:
    def __init__(self, program, repositories):
        """repositories: repository name (under VirelInference/) -> folder."""
        self.args = [program] + [f"VirelInference/{name}={folder}" for name, folder in repositories.items()]

    def __enter__(self):
        self.process = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is not None:
            return self.counts
        out, _ = self.process.communicate("", timeout=60)
        self.counts = dict(line.split(": ") for line in out.strip().splitlines())
        return self.counts
